#include "ShellOptions.h"

#include "BatchMode.h"

#include <QCommandLineParser>
#include <QTextStream>

bool ShellOptions::parse(const QStringList& arguments, ShellOptions* options, QString* error, bool* helpShown) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("ERP — host application of the production modules"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
  const QCommandLineOption settings(QStringLiteral("settings"),
                                    QStringLiteral("Host settings file (default: $ERP_HOST_SETTINGS or ~/.config/producaogeral/host.ini)."),
                                    QStringLiteral("file"));
  const QCommandLineOption modules(QStringLiteral("modules"), QStringLiteral("Module registry file."), QStringLiteral("file"));
  const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Open the screen with this code at start, e.g. MAV71400."),
                                QStringLiteral("screen"));
  const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                      QStringLiteral("Save a PNG picture of the main window once it is shown, then quit."),
                                      QStringLiteral("file"));
  const QCommandLineOption batch(QStringLiteral("batch"), QStringLiteral("Run without a window: open the screen, set its "
                                  "filters, write the report to --output and exit with one of the codes below."));
  const QCommandLineOption set(QStringLiteral("set"),
                               QStringLiteral("Batch: set a control by component name, e.g. depDtIni=01/03/2026, "
                                              "rbtLista=1, btnFilial=0001,0003 (the branches chosen in its list)."),
                               QStringLiteral("name=value"));
  const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("Batch: the report title as the screen lists it."),
                                  QStringLiteral("title"));
  const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Batch: the file to write (.pdf, .xlsx or .csv)."),
                                  QStringLiteral("file"));
  parser.addOption(help);
  parser.addOption(screenshot);
  parser.addOption(batch);
  parser.addOption(set);
  parser.addOption(report);
  parser.addOption(output);
  parser.addOption(settings);
  parser.addOption(modules);
  parser.addOption(open);
  *helpShown = false;
  if (!parser.parse(arguments)) {
    *error = parser.errorText();
    return false;
  }
  if (parser.isSet(help)) {
    QTextStream(stdout) << parser.helpText() << "\n" << batchExitCodesHelp();
    *helpShown = true;
    return true;
  }
  if (!parser.positionalArguments().isEmpty()) {
    *error = QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
    return false;
  }
  options->settingsPath = parser.value(settings);
  options->modulesPath = parser.value(modules);
  options->openScreen = parser.value(open);
  options->screenshot = parser.value(screenshot);
  options->batch = parser.isSet(batch);
  options->report = parser.value(report);
  options->output = parser.value(output);
  for (const QString& assignment : parser.values(set)) {
    const qsizetype eq = assignment.indexOf(u'=');
    if (eq <= 0) {
      *error = QStringLiteral("--set needs NAME=VALUE, got '%1'").arg(assignment);
      return false;
    }
    options->settings.append({assignment.left(eq).trimmed(), assignment.mid(eq + 1)});
  }
  if (!options->batch && (!options->settings.isEmpty() || !options->report.isEmpty() || !options->output.isEmpty())) {
    *error = QStringLiteral("--set, --report and --output belong to --batch");
    return false;
  }
  return true;
}

bool ShellOptions::wantsBatch(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (qstrcmp(argv[i], "--batch") == 0 || qstrcmp(argv[i], "-batch") == 0) return true;
  return false;
}
