#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <functional>

class RunProgress;

// Runs a report's query and reading on a thread of their own, on a connection of their own to
// the database of the shared one, while the user-interface thread shows the progress from the
// first moment and takes a cancel even while the engine is still executing the query. A cancel
// stops the running statement by the engine's own means and waits until the thread ended.
namespace BackgroundQuery {

struct Work {
  // Runs on the thread, with its connection; counts the rows it read in `rows` and stops with
  // EAbort when `cancelled` turns true.
  std::function<void(QSqlDatabase& db, std::atomic<qint64>& rows, const std::atomic<bool>& cancelled)> run;
  QString readingText;  // the progress's text once rows come in
};

// Returns when the work ended; rethrows what it threw, and throws EAbort when the user cancelled
// (through the progress, which may be null).
void run(const QSqlDatabase& shared, const Work& work, RunProgress* progress);

}  // namespace BackgroundQuery
