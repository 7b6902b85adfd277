#pragma once

#include "ModuleRegistry.h"
#include "QueryInterrupter.h"
#include "RemoteDataModule.h"
#include "ServerSettings.h"
#include "WireMessage.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class StandbyMonitor;
class WorkerDatabase;

// The server's database sessions: at most [Server] DatabaseSessions of them, opened when a call
// first needs one and kept open for the calls after, so N connected clients cost at most that many
// sessions of the database, and a client that holds its connection open without calling costs none.
//
// They come in two kinds. The short calls (the point look-ups a module marks as such) run on the
// thread that read them, on a session owned by that thread, one per connection thread
// (callSession): no hand-off to another thread and back. Every other call waits in one queue,
// within its deadline, for the next free shared session, each on a thread of its own, so a long
// call (a curve of seconds) never holds up the connections served by a connection thread. A Qt SQL
// connection belongs to the thread that opened it, so no session moves between threads.
//
// With one session only there is no room for both kinds: every call then takes the shared one.
class SessionPool {
 public:
  using Clock = QueryInterrupter::Clock;

  struct Outcome {
    Wire::Message answer;  // the Reply or the Fault for the peer
    QString log;           // "ok rows=N" or "fault: reason", English, for the log line
  };
  struct Session;
  struct Job;
  // A call handed to the shared sessions with submit().
  using Ticket = std::shared_ptr<Job>;

  SessionPool(const ServerSettings& settings, const ModuleRegistry& registry, QueryInterrupter& watchdog);
  // Stops: see stop().
  ~SessionPool();
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // How many connection threads the server runs: one per session of the short calls, or one
  // when every call takes a shared session.
  int connectionThreads() const { return std::max<int>(int(callSessions_.size()), 1); }
  // The session of connection thread `index` for its short calls; null when there are none. Used
  // only on that thread, which closes it with closeCallSession() before it ends.
  Session* callSession(int index);
  void closeCallSession(Session& session);
  // Whether a call of this method runs on its connection's thread.
  bool runsInline(const QString& moduleName, const QString& method) const;

  // Runs the call on the calling thread's own session, within the deadline (its statement is
  // interrupted past it).
  Outcome runHere(Session& session, const QString& moduleName, Wire::Call call, Clock::time_point deadline);

  // Runs the call of a connection of module moduleName on a free shared session; blocks the
  // calling thread until the answer or the deadline, whichever comes first. Past the deadline the
  // answer is the deadline's fault, whether the call was still waiting in line (it never runs) or
  // running (its statement is interrupted, and its answer dropped).
  Outcome run(const QString& moduleName, Wire::Call call, Clock::time_point deadline);

  // The same without blocking: deliver gets the answer once, on a session's thread (or in
  // expire() or stop()); it must only hand it on. At the deadline the caller calls expire(), which
  // delivers the deadline's fault unless the answer came first. cancel() makes sure deliver is
  // not called (any more) once it returns: for a caller that goes away.
  Ticket submit(const QString& moduleName, Wire::Call call, Clock::time_point deadline, std::function<void(Outcome)> deliver);
  void expire(const Ticket& ticket);
  static void cancel(const Ticket& ticket);

  // Calls in line, and every call from then on, are answered at once with the "shutting down"
  // refusal (a link with another server address takes them there); the calls running get drainMs
  // to finish, then their statements are interrupted and the sessions close; waits at most waitMs
  // more for a call busy outside the database.
  void stop(int drainMs = 0, int waitMs = 500);

  // Sessions opened so far (for the log and the tests).
  int openSessions() const;

 private:
  using Modules = std::map<QString, std::unique_ptr<RemoteDataModule>>;
  void serve(Session& session);
  // On the standby when the method may read there and the standby is usable; a call that fails
  // there runs again on the database.
  Outcome execute(Session& session, Job& job);
  Outcome executeOn(Session& session, WorkerDatabase& database, Modules& modules, Job& job);
  Outcome waitingFault(const Job& job) const;
  void openDatabases(Session& session);

  const ServerSettings& settings_;
  const ModuleRegistry& registry_;
  QueryInterrupter& watchdog_;
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable drained_;  // a running call has finished
  std::atomic<int> running_{0};      // calls being served
  std::deque<std::shared_ptr<Job>> queue_;
  std::vector<std::unique_ptr<Session>> sessions_;      // shared, each on a thread of its own
  std::vector<std::unique_ptr<Session>> callSessions_;  // one per connection thread
  std::unique_ptr<StandbyMonitor> standby_;
  std::atomic<bool> stopping_{false};
};
