#include "ShellOptions.h"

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
  parser.addOption(help);
  parser.addOption(screenshot);
  parser.addOption(settings);
  parser.addOption(modules);
  parser.addOption(open);
  *helpShown = false;
  if (!parser.parse(arguments)) {
    *error = parser.errorText();
    return false;
  }
  if (parser.isSet(help)) {
    QTextStream(stdout) << parser.helpText();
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
  return true;
}
