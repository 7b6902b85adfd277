/*
 * Runs an event loop for each connection thread and one for parking, and counts the connections at
 * each. The constructor starts the loops; admit, park, unpark and release then change only the
 * counts, while the caller moves the worker itself. The destructor ends the loops, and each
 * session closes on its own thread as that thread ends.
 */
#include "ConnectionThreads.h"

namespace {
void startLoop(QThread& thread, QObject& context, const QString& name) {
  thread.setObjectName(name);
  context.moveToThread(&thread);
  thread.start();
}
}  // namespace

ConnectionThreads::ConnectionThreads(SessionPool& pool) {
  for (int i = 0; i < pool.connectionThreads(); ++i) {
    Loop loop;
    loop.thread = std::make_unique<QThread>();
    loop.context = std::make_unique<QObject>();
    loop.session = pool.callSession(i);
    // The session's database connections belong to this thread and close on it.
    if (SessionPool::Session* session = loop.session)
      QObject::connect(
          loop.thread.get(), &QThread::finished, loop.thread.get(), [&pool, session] { pool.closeCallSession(*session); },
          Qt::DirectConnection);
    startLoop(*loop.thread, *loop.context, QStringLiteral("connections-%1").arg(i + 1));
    loops_.push_back(std::move(loop));
  }
  parking_.thread = std::make_unique<QThread>();
  parking_.context = std::make_unique<QObject>();
  startLoop(*parking_.thread, *parking_.context, QStringLiteral("connections-parked"));
}

ConnectionThreads::~ConnectionThreads() {
  parking_.thread->quit();
  parking_.thread->wait();
  for (Loop& loop : loops_) {
    // wait() returns only after the directly connected finished handler has closed the session, so
    // the pool must still exist here.
    loop.thread->quit();
    loop.thread->wait();
  }
}

QThread* ConnectionThreads::thread(int place) const { return at(place).thread.get(); }

QObject* ConnectionThreads::context(int place) const { return at(place).context.get(); }

SessionPool::Session* ConnectionThreads::session(int place) const { return at(place).session; }

// The caller holds lock_. The strict comparison gives a tie to the lowest place: counts 2, 1, 1
// yield place 1.
int ConnectionThreads::leastLoaded() const {
  int best = 0;
  for (int i = 1; i < size(); ++i)
    if (loops_[size_t(i)].connections < loops_[size_t(best)].connections) best = i;
  return best;
}

int ConnectionThreads::admit() {
  std::lock_guard hold(lock_);
  const int place = leastLoaded();
  ++at(place).connections;
  return place;
}

void ConnectionThreads::park(int from) {
  std::lock_guard hold(lock_);
  --at(from).connections;
  ++parking_.connections;
}

int ConnectionThreads::unpark() {
  std::lock_guard hold(lock_);
  const int place = leastLoaded();
  --parking_.connections;
  ++at(place).connections;
  return place;
}

// The place must be where the connection counts now, kParking included, or later choices rest on
// wrong counts.
void ConnectionThreads::release(int place) {
  std::lock_guard hold(lock_);
  --at(place).connections;
}

int ConnectionThreads::connections(int place) const {
  std::lock_guard hold(lock_);
  return at(place).connections;
}
