#include "SessionPool.h"

#include "CallLog.h"
#include "DatabaseError.h"
#include "RemoteDataModule.h"
#include "RemoteError.h"
#include "StandbyMonitor.h"
#include "WorkerDatabase.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

struct SessionPool::Job {
  QString moduleName;
  Wire::Call call;
  Clock::time_point deadline;
  bool taken = false;  // under the pool's mutex
  // The answer, handed from the session to the waiting connection under the job's own lock:
  // the pool's lock, which every connection and session takes, is never held for it.
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  Outcome outcome;
  // Set for a call handed over with submit(): gets the answer instead of a waiting thread.
  std::function<void(Outcome)> deliver;

  void complete(Outcome answer) {
    if (deliver) {
      // Under the lock, so that a cancel() returns only once a delivery under way has ended.
      std::lock_guard hold(lock);
      if (done) return;
      done = true;
      deliver(std::move(answer));
      return;
    }
    {
      std::lock_guard hold(lock);
      outcome = std::move(answer);
      done = true;
    }
    finished.notify_one();
  }
};

struct SessionPool::Session {
  int number = 0;
  std::unique_ptr<QThread> thread;  // of a shared session; a connection thread owns the others
  // Under the session's own lock: stops the statement of the call running here, for stop().
  std::mutex lock;
  std::function<void()> interrupt;
  bool opened = false;
  // Only on the session's thread: its connections to the database and the standby (opened at
  // the first call), and the module instances on each.
  std::unique_ptr<WorkerDatabase> database;
  std::unique_ptr<WorkerDatabase> standby;
  std::map<QString, std::unique_ptr<RemoteDataModule>> modules;
  std::map<QString, std::unique_ptr<RemoteDataModule>> standbyModules;
};

namespace {
QString describeResult(const OleVariant& result) {
  if (result.isPacket()) return QStringLiteral("rows=%1").arg(result.toPacket().rowCount);
  return QStringLiteral("result=%1").arg(result.typeName());
}

// What a peer is told when the database cannot be opened: the engine and the reasons that name
// nothing of the server (a missing file, a writer's lock); never the file, host or user of the
// server's profile, nor the driver's English.
QString openFailureForPeer(const DatabaseProfile& profile, const DatabaseError& e) {
  static const QStringList kPlainReasons{
      QStringLiteral("o arquivo não existe."),
      QStringLiteral("o caminho não é um arquivo."),
      QStringLiteral(
          "o banco de dados está bloqueado por uma gravação em andamento em outra conexão. Tente novamente quando ela terminar."),
  };
  const QString text =
      QStringLiteral("Não foi possível abrir o banco de dados %1 da empresa").arg(DatabaseProfile::engineName(profile.engine));
  for (const QString& reason : kPlainReasons)
    // The setting to correct that may follow the reason is the server's, not the peer's to change.
    if (e.userText().contains(reason)) return text + QStringLiteral(": ") + reason;
  return text + u'.';
}

// A call the stopping server turns away before it runs, or whose statement it had to cut: it is
// read-only, and a link with another server address takes it there.
SessionPool::Outcome shuttingDown(quint64 id) {
  return {Wire::Fault{id, QStringLiteral("O servidor de aplicação está sendo encerrado."), Wire::Refusal::ShuttingDown},
          QStringLiteral("fault: the server is stopping")};
}

QString deadlineFault(int deadlineMs, const QString& method) {
  return QStringLiteral("O servidor de aplicação excedeu o tempo limite de %1 ms em %2.").arg(deadlineMs).arg(method);
}
}  // namespace

SessionPool::SessionPool(const ServerSettings& settings, const ModuleRegistry& registry, QueryInterrupter& watchdog)
    : settings_(settings), registry_(registry), watchdog_(watchdog) {
  if (settings.standby)
    standby_ = std::make_unique<StandbyMonitor>(*settings.standby, settings.standbyMaxLagMs, settings.deadlineMs);
  // Half the sessions for the short calls, one on each connection thread, half shared by the long
  // ones; a single session is shared by all calls.
  const int total = std::max(settings.databaseSessions, 1);
  const int shared = total >= 2 ? std::max(1, total / 2) : 1;
  for (int i = 0; i < total; ++i) {
    auto session = std::make_unique<Session>();
    session->number = i + 1;
    if (i >= shared) {
      callSessions_.push_back(std::move(session));
      continue;
    }
    Session* s = session.get();
    session->thread.reset(QThread::create([this, s] { serve(*s); }));
    session->thread->setObjectName(QStringLiteral("db-session-%1").arg(s->number));
    sessions_.push_back(std::move(session));
  }
  for (auto& session : sessions_) session->thread->start();
}

SessionPool::~SessionPool() { stop(); }

int SessionPool::openSessions() const {
  std::lock_guard lock(mutex_);
  int open = 0;
  for (const auto* kind : {&sessions_, &callSessions_})
    for (const auto& s : *kind) {
      std::lock_guard hold(s->lock);
      open += s->opened ? 1 : 0;
    }
  return open;
}

SessionPool::Session* SessionPool::callSession(int index) {
  return index >= 0 && index < int(callSessions_.size()) ? callSessions_[size_t(index)].get() : nullptr;
}

bool SessionPool::runsInline(const QString& moduleName, const QString& method) const {
  return !callSessions_.empty() && registry_.isShort(moduleName, method);
}

void SessionPool::openDatabases(Session& session) {
  session.database = std::make_unique<WorkerDatabase>(
      settings_.database, QStringLiteral("appserver-session-%1").arg(session.number), settings_.deadlineMs);
  if (settings_.standby)
    session.standby = std::make_unique<WorkerDatabase>(
        *settings_.standby, QStringLiteral("appserver-standby-%1").arg(session.number), settings_.deadlineMs);
}

void SessionPool::closeCallSession(Session& session) {
  {
    std::lock_guard hold(session.lock);
    session.interrupt = {};
  }
  // The modules before the connections they use.
  session.modules.clear();
  session.standbyModules.clear();
  session.database.reset();
  session.standby.reset();
}

SessionPool::Outcome SessionPool::runHere(Session& session, const QString& moduleName, Wire::Call call,
                                          Clock::time_point deadline) {
  Job job;
  job.moduleName = moduleName;
  job.call = std::move(call);
  job.deadline = deadline;
  job.taken = true;
  // Counted before stopping_ is read, as stop() sets it before it counts: either the stop waits
  // for this call, or this call sees the stop.
  ++running_;
  Outcome outcome;
  if (stopping_) {
    outcome = shuttingDown(job.call.id);
  } else {
    if (!session.database) openDatabases(session);
    outcome = execute(session, job);
    {
      std::lock_guard hold(session.lock);
      session.interrupt = {};
    }
    if (stopping_ && std::holds_alternative<Wire::Fault>(outcome.answer)) outcome = shuttingDown(job.call.id);
  }
  --running_;
  if (stopping_) {
    std::lock_guard lock(mutex_);
    drained_.notify_all();
  }
  return outcome;
}

SessionPool::Outcome SessionPool::waitingFault(const Job& job) const {
  return {Wire::Fault{job.call.id, deadlineFault(settings_.deadlineMs, job.call.method)},
          QStringLiteral("fault: deadline of %1 ms exceeded while waiting for a database session (%2 sessions, all busy)")
              .arg(settings_.deadlineMs)
              .arg(sessions_.size())};
}

SessionPool::Ticket SessionPool::submit(const QString& moduleName, Wire::Call call, Clock::time_point deadline,
                                        std::function<void(Outcome)> deliver) {
  auto job = std::make_shared<Job>();
  job->moduleName = moduleName;
  job->call = std::move(call);
  job->deadline = deadline;
  job->deliver = std::move(deliver);
  {
    std::unique_lock lock(mutex_);
    if (stopping_) {
      lock.unlock();
      job->complete(shuttingDown(job->call.id));
      return job;
    }
    queue_.push_back(job);
  }
  work_.notify_one();
  return job;
}

void SessionPool::expire(const Ticket& ticket) {
  Outcome fault;
  {
    std::lock_guard lock(mutex_);
    if (!ticket->taken) {
      std::erase(queue_, ticket);
      fault = waitingFault(*ticket);
    } else {
      // Taken: the watchdog interrupts its statement now; its answer, whenever it comes, is dropped.
      fault = {Wire::Fault{ticket->call.id, deadlineFault(settings_.deadlineMs, ticket->call.method)},
               QStringLiteral("fault: deadline of %1 ms exceeded").arg(settings_.deadlineMs)};
    }
  }
  ticket->complete(std::move(fault));
}

void SessionPool::cancel(const Ticket& ticket) {
  std::lock_guard hold(ticket->lock);
  ticket->done = true;
}

SessionPool::Outcome SessionPool::run(const QString& moduleName, Wire::Call call, Clock::time_point deadline) {
  auto job = std::make_shared<Job>();
  job->moduleName = moduleName;
  job->call = std::move(call);
  job->deadline = deadline;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return shuttingDown(job->call.id);
    queue_.push_back(job);
  }
  // Woken outside the lock, so the session does not wake only to wait for it.
  work_.notify_one();
  // A statement past its deadline is interrupted by the watchdog; a call busy outside the
  // database (building a large answer) is not waited for beyond the deadline either.
  {
    std::unique_lock hold(job->lock);
    if (job->finished.wait_until(hold, deadline, [&] { return job->done; })) return std::move(job->outcome);
  }
  const quint64 id = job->call.id;
  const QString method = job->call.method;
  std::unique_lock lock(mutex_);
  if (!job->taken) {
    std::erase(queue_, job);
    return waitingFault(*job);
  }
  // Taken: the watchdog interrupts its statement now; its answer, whenever it comes, is dropped.
  return {Wire::Fault{id, deadlineFault(settings_.deadlineMs, method)},
          QStringLiteral("fault: deadline of %1 ms exceeded").arg(settings_.deadlineMs)};
}

void SessionPool::stop(int drainMs, int waitMs) {
  {
    std::unique_lock lock(mutex_);
    if (stopping_ && sessions_.empty()) return;
    stopping_ = true;
    for (auto& job : queue_) job->complete(shuttingDown(job->call.id));
    queue_.clear();
    // The calls already running finish, for this long; what is still running then is cut.
    drained_.wait_for(lock, std::chrono::milliseconds(std::max(drainMs, 0)), [this] { return running_ == 0; });
    for (const auto* kind : {&sessions_, &callSessions_})
      for (const auto& s : *kind) {
        std::lock_guard hold(s->lock);
        if (s->interrupt) s->interrupt();
      }
  }
  work_.notify_all();
  const QDeadlineTimer until(waitMs);
  for (auto& s : sessions_) {
    if (s->thread->wait(until)) continue;
    // A call busy outside the database: the thread, and the session it uses, are left to the
    // end of the process.
    s->thread.release();
    s.release();
  }
  std::lock_guard lock(mutex_);
  sessions_.clear();
  if (standby_) standby_->stop();
}

void SessionPool::serve(Session& session) {
  openDatabases(session);
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) break;
      job = queue_.front();
      queue_.pop_front();
      job->taken = true;
      ++running_;
    }
    Outcome outcome = execute(session, *job);
    --running_;
    if (stopping_) {
      // Cut short by the stop: the call did not finish, and may run again on another server.
      if (std::holds_alternative<Wire::Fault>(outcome.answer)) outcome = shuttingDown(job->call.id);
      // Under the pool's lock, so that a stop() between its test and its wait still hears it.
      std::lock_guard lock(mutex_);
      drained_.notify_all();
    }
    {
      std::lock_guard hold(session.lock);
      session.interrupt = {};
    }
    job->complete(std::move(outcome));
  }
  // Before the connection they use closes.
  session.modules.clear();
  session.standbyModules.clear();
  session.database.reset();
  session.standby.reset();
}

SessionPool::Outcome SessionPool::execute(Session& session, Job& job) {
  WorkerDatabase& database = *session.database;
  WorkerDatabase* standby = session.standby.get();
  if (!standby || !standby_ || !registry_.readsFromStandby(job.moduleName, job.call.method) || !standby_->usable())
    return executeOn(session, database, session.modules, job);
  Outcome onStandby = executeOn(session, *standby, session.standbyModules, job);
  if (!std::holds_alternative<Wire::Fault>(onStandby.answer)) {
    onStandby.log += QStringLiteral(" (from the standby)");
    return onStandby;
  }
  // A refused argument is refused on the database as well, at no cost; any other failure may be
  // the standby's own, and the database answers instead.
  if (stopping_) return onStandby;
  standby_->suspect();
  Outcome outcome = executeOn(session, database, session.modules, job);
  outcome.log += QStringLiteral(" (from the database after the standby failed)");
  return outcome;
}

SessionPool::Outcome SessionPool::executeOn(Session& session, WorkerDatabase& database, Modules& modules, Job& job) {
  const int deadlineMs = settings_.deadlineMs;
  const quint64 id = job.call.id;
  Outcome outcome;
  QString note;
  try {
    // A file that turned unreadable under an open session (copied over in place, truncated), or a
    // PostgreSQL session ended by the server while this one was idle (a restart), is opened
    // afresh and the call runs once more; a second failure is the answer.
    for (int attempt = 1;; ++attempt) {
      try {
        database.connection();
        {
          std::lock_guard hold(session.lock);
          if (!session.opened)
            CallLog::write(
                QStringLiteral("database session %1 of %2 opened").arg(session.number).arg(settings_.databaseSessions));
          session.opened = true;
          // Once the pool stops, stop() has interrupted the sessions already; a call that starts
          // after it runs to its end.
          if (!stopping_) session.interrupt = database.interrupter();
        }
        ArmedDeadline armed(watchdog_, job.deadline, database.interrupter());
        // One instance of each module per session: it holds only the session and the settings.
        std::unique_ptr<RemoteDataModule>& module = modules[job.moduleName.toUpper()];
        if (!module) module = registry_.create(job.moduleName, ModuleContext{database, settings_});
        Wire::Call call = job.call;  // a second attempt starts from the arguments as sent
        Wire::Reply reply = dispatch(job.moduleName, *module, call);
        outcome.log = QStringLiteral("ok ") + describeResult(reply.result) + note;
        outcome.answer = std::move(reply);
        break;
      } catch (const RemoteError& e) {
        if (attempt > 1 || Clock::now() >= job.deadline) throw;
        if (e.cause() != RemoteError::Cause::DatabaseUnreadable && !database.lost()) throw;
        note = QStringLiteral(" (after reopening the database: %1)").arg(QString::fromUtf8(e.what()));
        {
          std::lock_guard hold(session.lock);
          session.interrupt = {};
        }
        database.reopen();
      }
    }
  } catch (const RemoteError& e) {
    outcome = {Wire::Fault{id, e.userText()}, QStringLiteral("fault: ") + QString::fromUtf8(e.what()) + note};
  } catch (const DatabaseError& e) {
    outcome = {Wire::Fault{id, openFailureForPeer(settings_.database, e)}, QStringLiteral("fault: ") + e.logText() + note};
  } catch (const std::exception& e) {
    outcome = {Wire::Fault{id, QStringLiteral("Falha interna no servidor de aplicação ao executar %1.").arg(job.call.method)},
               QStringLiteral("fault: internal failure: ") + QString::fromUtf8(e.what())};
  }
  if (std::holds_alternative<Wire::Fault>(outcome.answer) && Clock::now() >= job.deadline)
    outcome = {Wire::Fault{id, deadlineFault(deadlineMs, job.call.method)},
               QStringLiteral("fault: deadline of %1 ms exceeded (%2)").arg(deadlineMs).arg(outcome.log)};
  return outcome;
}
