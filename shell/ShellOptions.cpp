/*
 * Turns the command line into a ShellOptions before any Qt application exists. The raw arguments
 * are copied, Qt's own options are filtered out of the copy, and the rest is parsed and checked
 * for combinations that make no sense. parse() either ends the run with an exit code or lets it go
 * on with the options filled. The help text it can print joins the settings description with the
 * exit codes of both the window and batch mode.
 */
#include "ShellOptions.h"

#include "BatchMode.h"
#include "ToolCommandLine.h"

#include <QCommandLineParser>

namespace {

const QString kProgram = QStringLiteral("erp-client");

// The options QGuiApplication and QApplication take, with one dash or two; these with a value.
const QStringList kQtOptionsWithValue{QStringLiteral("platform"),        QStringLiteral("platformpluginpath"),
                                      QStringLiteral("platformtheme"),   QStringLiteral("plugin"),
                                      QStringLiteral("qwindowgeometry"), QStringLiteral("qwindowicon"),
                                      QStringLiteral("qwindowtitle"),    QStringLiteral("session"),
                                      QStringLiteral("display"),         QStringLiteral("geometry"),
                                      QStringLiteral("style"),           QStringLiteral("stylesheet"),
                                      QStringLiteral("title"),           QStringLiteral("name"),
                                      QStringLiteral("visual"),          QStringLiteral("dialogs")};
const QStringList kQtFlags{QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("nograb"),
                           QStringLiteral("dograb"),  QStringLiteral("sync"),        QStringLiteral("qmljsdebugger")};

// The exit codes, after the options: the window's, then batch mode's own.
QString exitCodesHelp() {
  return QStringLiteral(
             "Exit codes with a window: 0 the window was closed; 1 no display, or the screenshot could not be\n"
             "saved; 2 bad command line.\n\n") +
         batchExitCodesHelp();
}

QString settingsHelp() {
  return QStringLiteral(
      "Settings: the host settings file (INI) holds [Reports] Folder, [Host] ProcessingBranch, [AppServer]\n"
      "Host, Port, DeadlineMs and [Database] Engine (sqlite, firebird, postgresql), File, Host, Port,\n"
      "Name, User, PasswordEnv. scripts/run.sh writes ~/.config/producaogeral/host.ini.\n");
}

}  // namespace

// Reads argv directly because QCoreApplication::arguments() needs an application object, which
// runShell creates only after parsing.
QStringList ShellOptions::rawArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// QCommandLineParser refuses options it was not told about, so Qt's are removed here. Only the
// copy is filtered: argv still carries them to the ShellApplication constructor.
QStringList ShellOptions::withoutQtOptions(const QStringList& arguments) {
  QStringList kept;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    // The program name, plain values and a bare "--" are not options and pass through.
    if (i == 0 || !a.startsWith(u'-') || a == u"--") {
      kept << a;
      continue;
    }
    // The name is reduced for lookup only: "--style=fusion" becomes "style" with an inline value,
    // the same name "-style" gives.
    QString name = a.mid(a.startsWith(QStringLiteral("--")) ? 2 : 1);
    const qsizetype eq = name.indexOf(u'=');
    const bool inlineValue = eq >= 0;
    if (inlineValue) name.truncate(eq);
    // A flag goes together with any inline value but never takes the next argument with it.
    if (kQtFlags.contains(name)) continue;
    if (kQtOptionsWithValue.contains(name)) {
      // "-style fusion --batch" drops two arguments and keeps --batch. When the value is missing
      // at the end, the index just passes the size and the loop stops.
      if (!inlineValue) ++i;  // its value follows
      continue;
    }
    // Kept as it was typed, with its dashes and value, for the parser to read.
    kept << a;
  }
  return kept;
}

// A returned number is the exit code of a run that ends here; nullopt means go on. After a usage
// error the options may be partly filled, so they must not be used. Settings are appended, so the
// caller passes a fresh object.
std::optional<int> ShellOptions::parse(const QStringList& arguments, ShellOptions* options) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("ERP — host application of the production modules"));
  ToolCommandLine::addStandardOptions(parser);
  const QCommandLineOption settings(
      QStringLiteral("settings"),
      QStringLiteral("Host settings file (default: $ERP_HOST_SETTINGS or ~/.config/producaogeral/host.ini)."),
      QStringLiteral("file"));
  const QCommandLineOption modules(QStringLiteral("modules"), QStringLiteral("Module registry file."), QStringLiteral("file"));
  const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Open the screen with this code at start, e.g. MAV71400."),
                                QStringLiteral("screen"));
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Save a PNG picture of the main window once it is shown, then quit."),
                                      QStringLiteral("file"));
  const QCommandLineOption batch(QStringLiteral("batch"),
                                 QStringLiteral("Run without a window: open the screen, set its "
                                                "filters, write the report to --output and exit with one of the codes below."));
  const QCommandLineOption set(QStringLiteral("set"),
                               QStringLiteral("Batch: set a control by component name, e.g. depDtIni=01/03/2026, "
                                              "rbtLista=1, btnFilial=0001,0003 (the branches chosen in its list)."),
                               QStringLiteral("name=value"));
  const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("Batch: the report title as the screen lists it."),
                                  QStringLiteral("title"));
  const QCommandLineOption preset(QStringLiteral("preset"),
                                  QStringLiteral("Batch: apply the filter set saved under this name on the screen (its "
                                                 "report too), before --report and --set."),
                                  QStringLiteral("name"));
  const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Batch: the file to write (.pdf, .xlsx or .csv)."),
                                  QStringLiteral("file"));
  // The help lists the options in the order they are added, not in the order they are declared
  // above.
  parser.addOption(screenshot);
  parser.addOption(batch);
  parser.addOption(set);
  parser.addOption(report);
  parser.addOption(preset);
  parser.addOption(output);
  parser.addOption(settings);
  parser.addOption(modules);
  parser.addOption(open);
  // When the run ends here, options has not been touched yet.
  if (const std::optional<int> ended =
          ToolCommandLine::parse(parser, arguments, kProgram, settingsHelp() + QLatin1Char('\n') + exitCodesHelp()))
    return ended;
  // value() gives an empty string for an option that was not given, which callers read as "use the
  // default" or "not asked for". If an option is repeated, its last value counts.
  options->settingsPath = parser.value(settings);
  options->modulesPath = parser.value(modules);
  options->openScreen = parser.value(open);
  options->screenshot = parser.value(screenshot);
  options->batch = parser.isSet(batch);
  options->report = parser.value(report);
  options->preset = parser.value(preset);
  options->output = parser.value(output);
  // Unlike value(), values() keeps every --set in command line order, the order in which batch
  // mode applies them.
  for (const QString& assignment : parser.values(set)) {
    const qsizetype eq = assignment.indexOf(u'=');
    // Refuses both a missing "=" (-1) and one in first place (0), where there is no name.
    if (eq <= 0) return ToolCommandLine::usageError(kProgram, QStringLiteral("--set needs NAME=VALUE, got '%1'").arg(assignment));
    // Only the first "=" splits: "depDtIni=01/03/2026" is cut at 8, and "a=b=c" sets a to "b=c".
    // The name is trimmed, but the value keeps its spaces because they may be part of what is
    // typed into the control.
    options->settings.append({assignment.left(eq).trimmed(), assignment.mid(eq + 1)});
  }
  // Without --batch these would have no effect, so they are refused rather than silently ignored.
  if (!options->batch && (!options->settings.isEmpty() || !options->report.isEmpty() || !options->output.isEmpty()))
    return ToolCommandLine::usageError(kProgram, QStringLiteral("--set, --report and --output belong to --batch"));
  if (!options->batch && !options->preset.isEmpty())
    return ToolCommandLine::usageError(kProgram, QStringLiteral("--preset belongs to --batch"));
  // A --batch that lacks --open, --output or both --report and --preset still passes here;
  // BatchJob::run refuses it with the usage code.
  return std::nullopt;
}
