#pragma once

#include "SessionPool.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

// The threads that serve the connections: a few connection threads, each with the session of the
// short calls of its connections, and one parking thread that only watches connections idle for
// a while. An event loop pays at every wake-up for every socket and timer it watches, so the
// connections that call share their threads with few that do not.
//
// Places are numbered: 0..size()-1 the connection threads, kParking the parking thread. The
// counts of connections at each place change only under one lock, so a choice of the least
// loaded thread and the move it leads to are one step.
class ConnectionThreads {
 public:
  static constexpr int kParking = -1;

  explicit ConnectionThreads(SessionPool& pool);
  // Ends every thread; the connections on them must be gone by then.
  ~ConnectionThreads();

  int size() const { return int(loops_.size()); }
  QThread* thread(int place) const;
  // An object living on the place's thread, to run code there.
  QObject* context(int place) const;
  // The session of the short calls of a connection thread; null on the parking thread and when
  // every call takes a shared session.
  SessionPool::Session* session(int place) const;

  // A new connection goes to the connection thread serving the fewest; it counts there.
  int admit();
  // A connection moves from its place to the parking thread, or back from there to the
  // connection thread serving the fewest (returned).
  void park(int from);
  int unpark();
  // A connection has ended at its place.
  void release(int place);
  int connections(int place) const;

 private:
  struct Loop {
    std::unique_ptr<QThread> thread;
    std::unique_ptr<QObject> context;
    SessionPool::Session* session = nullptr;
    int connections = 0;
  };
  Loop& at(int place) { return place == kParking ? parking_ : loops_[size_t(place)]; }
  const Loop& at(int place) const { return place == kParking ? parking_ : loops_[size_t(place)]; }
  int leastLoaded() const;

  std::vector<Loop> loops_;
  Loop parking_;
  mutable std::mutex lock_;
};
