#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of the host.
struct ShellOptions {
  QString settingsPath;                     // --settings
  QString modulesPath;                      // --modules
  QString openScreen;                       // --open MAV71400
  QString screenshot;                       // --screenshot FILE: save a picture of the main window, then quit
  bool batch = false;                       // --batch: no window; --set, --report and --output say what to do
  QList<QPair<QString, QString>> settings;  // --set NAME=VALUE
  QString report;                           // --report TITLE
  QString preset;                           // --preset NAME
  QString output;                           // --output FILE

  // The raw command line as a list, the program name first; read before Qt starts, so that help,
  // version and usage errors need no display.
  static QStringList rawArguments(int argc, char** argv);

  // The arguments less the options Qt's application object takes for itself (-platform NAME,
  // -style NAME, -reverse, ...), which QApplication reads and removes later.
  static QStringList withoutQtOptions(const QStringList& arguments);

  // Parses the arguments (program name first). Returns the exit code when the run ends here:
  // 0 after --help or --version (on stdout), 2 after a usage error (on stderr).
  static std::optional<int> parse(const QStringList& arguments, ShellOptions* options);
};
