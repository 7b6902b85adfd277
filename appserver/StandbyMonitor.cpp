#include "StandbyMonitor.h"

#include "CallLog.h"
#include "DatabaseError.h"
#include "WorkerDatabase.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <chrono>

namespace {
constexpr auto kCheckEvery = std::chrono::milliseconds(1000);

// How far the replay is behind: nothing while it has replayed all it received; else the age of
// the last transaction it replayed. A standby promoted meanwhile is a database of its own,
// never behind.
const char* const kLagQuery =
    "SELECT pg_is_in_recovery(), "
    "CASE WHEN NOT pg_is_in_recovery() OR pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() THEN 0 "
    "ELSE COALESCE(EXTRACT(EPOCH FROM clock_timestamp() - pg_last_xact_replay_timestamp()) * 1000, 0) END";
}  // namespace

StandbyMonitor::StandbyMonitor(DatabaseProfile standby, int maxLagMs, int deadlineMs)
    : profile_(std::move(standby)), maxLagMs_(maxLagMs), deadlineMs_(deadlineMs) {
  thread_.reset(QThread::create([this] { run(); }));
  thread_->setObjectName(QStringLiteral("standby-monitor"));
  thread_->start();
}

StandbyMonitor::~StandbyMonitor() { stop(); }

void StandbyMonitor::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // A check waits at most for the connect timeout and the statement timeout.
  if (thread_ && !thread_->wait(std::max(deadlineMs_, 1000) + 6000)) thread_.release();
  thread_.reset();
}

bool StandbyMonitor::usable() const {
  std::lock_guard lock(mutex_);
  return state_ == State::Usable && !recheck_;
}

void StandbyMonitor::suspect(const QString& reason) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    recheck_ = true;
  }
  // The call's own log line says what failed; the check logs what it finds, if that changes.
  Q_UNUSED(reason);
  wake_.notify_all();
}

void StandbyMonitor::record(State state, const QString& detail) {
  State before;
  {
    std::lock_guard lock(mutex_);
    before = state_;
    state_ = state;
    recheck_ = false;
  }
  if (state == before) return;
  const QString where = profile_.describe();
  switch (state) {
    case State::Usable: CallLog::write(QStringLiteral("standby %1 in use (%2)").arg(where, detail)); break;
    case State::Lagging:
      CallLog::write(QStringLiteral("standby %1 skipped, the calls read from the database: %2").arg(where, detail));
      break;
    case State::Down:
      CallLog::write(QStringLiteral("standby %1 skipped, the calls read from the database: it does not answer (%2)").arg(where, detail));
      break;
    case State::Unknown: break;
  }
}

void StandbyMonitor::run() {
  WorkerDatabase database(profile_, QStringLiteral("appserver-standby-monitor"), deadlineMs_);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      QSqlQuery q(database.connection());
      if (!q.exec(QString::fromLatin1(kLagQuery)) || !q.next()) {
        const QString reason = q.lastError().text();
        record(State::Down, reason);
        database.reopen();
      } else {
        const double lagMs = q.value(1).toDouble();
        const QString detail = QStringLiteral("replay %1 s behind, at most %2 s allowed").arg(lagMs / 1000.0, 0, 'f', 1).arg(maxLagMs_ / 1000.0);
        record(lagMs <= maxLagMs_ ? State::Usable : State::Lagging, q.value(0).toBool() ? detail : QStringLiteral("promoted, not in recovery"));
      }
    } catch (const DatabaseError& e) {
      record(State::Down, e.logMessage());
    }
    lock.lock();
    wake_.wait_for(lock, kCheckEvery, [this] { return stopping_ || recheck_; });
  }
}
