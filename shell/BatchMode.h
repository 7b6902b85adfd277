#pragma once

#include <QList>
#include <QPair>
#include <QString>

class HostShell;

// What a batch run's exit code says, one meaning each.
namespace BatchExit {
constexpr int kWritten = 0;     // the report is complete at the output path
constexpr int kRefused = 1;     // the screen refused the filters (its message on stderr)
constexpr int kUsage = 2;       // a bad command line: unknown control or report, disabled control, bad output name
constexpr int kNoRows = 3;      // no rows for these filters; nothing is left at the output path
constexpr int kNotWritten = 4;  // the output could not be written; the file that was there is as it was
}  // namespace BatchExit

// The exit codes as the command line's help lists them.
QString batchExitCodesHelp();

// Batch mode: opens a screen without a person, sets its filter controls by component name as a
// person would, starts a report into a file and says how it went in the exit code.
struct BatchJob {
  QString screen;                           // --open
  QList<QPair<QString, QString>> settings;  // --set NAME=VALUE, in order
  QString report;                           // --report TITLE
  QString output;                           // --output FILE (.pdf, .xlsx or .csv)
  QString preset;                           // --preset NAME: a filter set saved on the screen

  // One of BatchExit's codes.
  int run(HostShell& shell) const;
};
