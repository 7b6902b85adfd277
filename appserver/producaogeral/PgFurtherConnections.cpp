#include "PgFurtherConnections.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace PgFurtherConnections {
namespace {
using KeepClock = std::chrono::steady_clock;

// The database closes a kept session by itself after this long idle, should the server keep it
// past kKeptIdle (it closes them only when a scan comes).
constexpr int kIdleSessionTimeoutMs = 2 * 1000 * static_cast<int>(kKeptIdle.count());

struct KeptConnection {
  std::string key;
  Connection connection;
  KeepClock::time_point since;
};

// Every further connection of the process: how many are open (in use or kept), and the kept
// ones, the longest kept first.
struct FurtherPool {
  std::mutex mutex;
  int open = 0;
  std::vector<KeptConnection> kept;
};

FurtherPool& furtherPool() {
  static FurtherPool pool;
  return pool;
}

// Whether a kept connection is still one to read with: the database may have closed it
// meanwhile (its idle timeout, a restart, an administrator), which only reading it shows. A
// closing database sends its reason first and then ends the stream, so the socket is read twice:
// the second read meets the end (a connection with nothing to read reads nothing, at once).
bool stillOpen(PGconn* c) {
  for (int read = 0; read < 2; ++read)
    if (PQstatus(c) != CONNECTION_OK || PQconsumeInput(c) != 1) return false;
  return PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE && !PQisBusy(c);
}
}  // namespace

Lease::Lease(PGconn* like, int wanted) : options_(PQconninfo(like), &PQconninfoFree) {
  if (!options_ || wanted <= 0) return;
  for (const PQconninfoOption* o = options_.get(); o->keyword; ++o) {
    if (!o->val || !*o->val) continue;
    keywords_.push_back(o->keyword);
    values_.push_back(o->val);
    key_ += std::string(o->keyword) + '=' + o->val + '\n';
  }
  keywords_.push_back(nullptr);
  values_.push_back(nullptr);

  std::vector<Connection> closing;
  FurtherPool& pool = furtherPool();
  {
    std::lock_guard lock(pool.mutex);
    const auto now = KeepClock::now();
    // Idle too long: closed, not used.
    for (auto it = pool.kept.begin(); it != pool.kept.end();) {
      if (now - it->since < kKeptIdle) {
        ++it;
        continue;
      }
      closing.push_back(std::move(it->connection));
      it = pool.kept.erase(it);
      --pool.open;
    }
    // The most recently kept of this database first.
    for (auto it = pool.kept.end(); it != pool.kept.begin() && static_cast<int>(ready_.size()) < wanted;) {
      --it;
      if (it->key != key_) continue;
      ready_.push_back(std::move(it->connection));
      it = pool.kept.erase(it);
    }
    // Places for the rest, closing connections kept for other databases where there are none.
    const int missing = wanted - static_cast<int>(ready_.size());
    while (pool.open + missing > kMaxOpen && !pool.kept.empty()) {
      closing.push_back(std::move(pool.kept.front().connection));
      pool.kept.erase(pool.kept.begin());
      --pool.open;
    }
    toOpen_ = std::clamp(kMaxOpen - pool.open, 0, missing);
    pool.open += toOpen_;
  }
  // A kept connection the database has closed leaves its place to a new one.
  for (auto it = ready_.begin(); it != ready_.end();) {
    if (stillOpen(it->get())) {
      ++it;
      continue;
    }
    closing.push_back(std::move(*it));
    it = ready_.erase(it);
    ++toOpen_;
  }
}

Lease::~Lease() {
  FurtherPool& pool = furtherPool();
  std::lock_guard lock(pool.mutex);
  // Connections taken and never given back were closed by their holders.
  pool.open -= toOpen_ + taken_;
  for (Connection& c : ready_) pool.kept.push_back({key_, std::move(c), KeepClock::now()});
}

Connection Lease::take() {
  {
    std::lock_guard lock(mutex_);
    if (!ready_.empty()) {
      Connection c = std::move(ready_.back());
      ready_.pop_back();
      ++taken_;
      return c;
    }
    if (toOpen_ == 0) return nullptr;
    --toOpen_;
    ++taken_;
  }
  return openInPlace();
}

Connection Lease::reopen(Connection closed) {
  closed.reset();
  return openInPlace();
}

Connection Lease::openInPlace() {
  Connection c = open();
  if (!c) {
    {
      std::lock_guard lock(mutex_);
      --taken_;
    }
    FurtherPool& pool = furtherPool();
    std::lock_guard lock(pool.mutex);
    --pool.open;
  }
  return c;
}

void Lease::giveBack(Connection c) {
  if (!c) return;
  {
    std::lock_guard lock(mutex_);
    --taken_;
  }
  const bool keep = PQstatus(c.get()) == CONNECTION_OK && PQtransactionStatus(c.get()) == PQTRANS_IDLE;
  FurtherPool& pool = furtherPool();
  std::unique_lock lock(pool.mutex);
  if (keep) {
    pool.kept.push_back({key_, std::move(c), KeepClock::now()});
    return;
  }
  --pool.open;
  lock.unlock();
  c.reset();
}

int Lease::available() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(ready_.size()) + toOpen_;
}

Connection Lease::open() {
  Connection c(PQconnectdbParams(keywords_.data(), values_.data(), 0));
  if (PQstatus(c.get()) != CONNECTION_OK) {
    // Fewer connections read more ranges each (the database may allow no more).
    qInfo("curve scan: one connection fewer (%s)", PQerrorMessage(c.get()));
    return nullptr;
  }
  const std::string timeout = "SET idle_session_timeout = " + std::to_string(kIdleSessionTimeoutMs);
  PQclear(PQexec(c.get(), timeout.c_str()));
  return c;
}

void closeKept() {
  std::vector<Connection> closing;
  FurtherPool& pool = furtherPool();
  {
    std::lock_guard lock(pool.mutex);
    for (KeptConnection& k : pool.kept) closing.push_back(std::move(k.connection));
    pool.open -= static_cast<int>(pool.kept.size());
    pool.kept.clear();
  }
}

}  // namespace PgFurtherConnections
