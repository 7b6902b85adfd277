/*
 * One background thread checks the standby in a loop and stores the verdict, which usable() reads
 * under the mutex. run() makes the checks, record() stores each result and logs a change, and
 * suspect() withdraws the verdict and wakes the loop early. The mutex guards only the state and
 * the flags; it is not held during a database call or a log write.
 */
#include "StandbyMonitor.h"

#include "CallLog.h"
#include "DatabaseError.h"
#include "Standby.h"
#include "WorkerDatabase.h"

#include <QThread>

#include <chrono>

namespace {
constexpr auto kCheckEvery = std::chrono::milliseconds(1000);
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
  // A check held up in a connect or a statement is not waited for past a second: the thread is
  // left to the end of the process, as the sessions' are.
  if (thread_ && !thread_->wait(1000)) thread_.release();
  thread_.reset();
}

bool StandbyMonitor::usable() const {
  std::lock_guard lock(mutex_);
  // False until the first check ends, and again from suspect() until the next result is recorded.
  return state_ == State::Usable && !recheck_;
}

void StandbyMonitor::suspect() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    recheck_ = true;
  }
  // The call's own log line says what failed; the check logs what it finds, if that changes.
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
      CallLog::write(
          QStringLiteral("standby %1 skipped, the calls read from the database: it does not answer (%2)").arg(where, detail));
      break;
    case State::Unknown: break;
  }
}

void StandbyMonitor::run() {
  // Built here because its connection must be opened and closed on this thread; declared before
  // the lock, so it closes after the mutex is released.
  WorkerDatabase database(profile_, QStringLiteral("appserver-standby-monitor"), deadlineMs_);
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    try {
      const Standby::Health health = Standby::check(database.connection(), maxLagMs_);
      record(health.state == Standby::State::Usable    ? State::Usable
             : health.state == Standby::State::Lagging ? State::Lagging
                                                       : State::Down,
             health.detail);
      // If this throws, the handler below records Down a second time, which logs nothing.
      if (health.state == Standby::State::Down) database.reopen();
    } catch (const DatabaseError& e) {
      record(State::Down, e.logText());
    }
    lock.lock();
    // A suspect() that came after record() makes this return at once. The interval counts from the
    // end of a check: one that takes 300 ms gives starts about 1300 ms apart.
    wake_.wait_for(lock, kCheckEvery, [this] { return stopping_ || recheck_; });
  }
}
