#pragma once

#include <QList>
#include <QPair>
#include <QString>

class HostShell;

// Batch mode: opens a screen without a person, sets its filter controls by component name,
// starts a report into a file and says how it went in the exit code.
struct BatchJob {
  QString screen;                            // --open
  QList<QPair<QString, QString>> settings;   // --set NAME=VALUE, in order
  QString report;                            // --report TITLE
  QString output;                            // --output FILE (.pdf, .xlsx or .csv)

  // 0 when the report was written; 1 when the screen refused (its message on stderr);
  // 2 for a bad command line.
  int run(HostShell& shell) const;
};
