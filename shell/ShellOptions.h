#pragma once

#include <QString>
#include <QList>
#include <QPair>
#include <QStringList>

// What the command line asks of the host.
struct ShellOptions {
  QString settingsPath;  // --settings
  QString modulesPath;   // --modules
  QString openScreen;    // --open MAV71400
  QString screenshot;    // --screenshot FILE: save a picture of the main window, then quit
  bool batch = false;    // --batch: no window; --set, --report and --output say what to do
  QList<QPair<QString, QString>> settings;  // --set NAME=VALUE
  QString report;        // --report TITLE
  QString output;        // --output FILE

  // True when the arguments ask for batch mode (looked at before Qt starts, to pick a platform).
  static bool wantsBatch(int argc, char** argv);

  // Parses the arguments; on a bad command line returns false with the reason in error.
  static bool parse(const QStringList& arguments, ShellOptions* options, QString* error, bool* helpShown);
};
