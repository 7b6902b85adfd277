#pragma once

#include "ModuleRegistry.h"
#include "QueryInterrupter.h"
#include "RemoteDataModule.h"
#include "ServerSettings.h"
#include "WireMessage.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class StandbyMonitor;
class WorkerDatabase;

// The server's database sessions, shared by all client connections: a call waits in one queue,
// within its deadline, for the next free session, and runs there. So N connected clients cost at
// most [Server] DatabaseSessions sessions of the database, and a client that holds its
// connection open without calling costs none. A session opens when a call first needs it and
// stays open for the calls after.
//
// Each session lives on a thread of its own, since a Qt SQL connection belongs to the thread that
// opened it.
class SessionPool {
 public:
  using Clock = QueryInterrupter::Clock;

  struct Outcome {
    Wire::Message answer;  // the Reply or the Fault for the peer
    QString log;           // "ok rows=N" or "fault: reason", English, for the log line
  };

  SessionPool(const ServerSettings& settings, const ModuleRegistry& registry, QueryInterrupter& watchdog);
  // Stops: see stop().
  ~SessionPool();
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // Runs the call of a connection of module moduleName on a free session; blocks the calling
  // thread until the answer or the deadline, whichever comes first. Past the deadline the answer
  // is the deadline's fault, whether the call was still waiting in line (it never runs) or
  // running (its statement is interrupted, and its answer dropped).
  Outcome run(const QString& moduleName, Wire::Call call, Clock::time_point deadline);

  // Calls in line, and every call from then on, are answered at once with the "shutting down"
  // refusal (a link with another server address takes them there); the calls running get drainMs
  // to finish, then their statements are interrupted and the sessions close; waits at most waitMs
  // more for a call busy outside the database.
  void stop(int drainMs = 0, int waitMs = 500);

  // Sessions opened so far (for the log and the tests).
  int openSessions() const;

 private:
  struct Job;
  struct Session;
  using Modules = std::map<QString, std::unique_ptr<RemoteDataModule>>;
  void serve(Session& session);
  // On the standby when the method may read there and the standby is usable; a call that fails
  // there runs again on the database.
  Outcome execute(Session& session, WorkerDatabase& database, WorkerDatabase* standby, Job& job);
  Outcome executeOn(Session& session, WorkerDatabase& database, Modules& modules, Job& job);

  const ServerSettings& settings_;
  const ModuleRegistry& registry_;
  QueryInterrupter& watchdog_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable drained_;  // a running call has finished
  std::atomic<int> running_{0};      // calls being served; counted up under mutex_
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::unique_ptr<Session>> sessions_;
  std::unique_ptr<StandbyMonitor> standby_;
  std::atomic<bool> stopping_{false};  // set under mutex_
};
