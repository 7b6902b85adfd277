#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the host.
struct ShellOptions {
  QString settingsPath;  // --settings
  QString modulesPath;   // --modules
  QString openScreen;    // --open MAV71400
  QString screenshot;    // --screenshot FILE: save a picture of the main window, then quit

  // Parses the arguments; on a bad command line returns false with the reason in error.
  static bool parse(const QStringList& arguments, ShellOptions* options, QString* error, bool* helpShown);
};
