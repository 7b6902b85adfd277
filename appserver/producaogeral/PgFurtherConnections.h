#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The further PostgreSQL connections the curve's scans of this process read with, opened for
// one scan and then kept for the next, so that a curve does not pay for each of them the start
// of a session (a password exchange and a new database process). At most kMaxOpen are open at
// once, in use or kept, for all the scans and databases together, so that a burst of curves
// cannot take the sessions the database keeps for the other calls. A kept connection is
// closed rather than used once it has been idle for kKeptIdle; the database closes it by
// itself after twice that (its idle_session_timeout), so an idle server holds no sessions.
namespace PgFurtherConnections {

constexpr int kMaxOpen = 32;
constexpr std::chrono::seconds kKeptIdle{30};

struct Closer {
  void operator()(PGconn* c) const { PQfinish(c); }
};
using Connection = std::unique_ptr<PGconn, Closer>;

// Up to `wanted` further connections to the database of `like` (the same connection options),
// for one scan: `kept` are ready (no transaction open), `toOpen` more may be opened with
// open(). Whatever it holds goes back on destruction: a connection given back with no
// transaction open is kept, any other is closed, and every place not filled is freed.
class Lease {
 public:
  Lease(PGconn* like, int wanted);
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // A kept connection, or else a new one (null when none may be opened or the database refused
  // it; the reason is logged). Called from the scan's threads at once.
  Connection take();
  // A new connection in the place of one taken from this lease that the database has closed
  // (null when it refuses the new one).
  Connection reopen(Connection closed);
  // A connection taken from this lease, after its scan: kept when it is left with no
  // transaction open.
  void giveBack(Connection c);
  // How many take() may still give.
  int available() const;

 private:
  Connection open();
  // open() in a place already taken, which is freed when the database refuses.
  Connection openInPlace();

  std::string key_;
  std::vector<const char*> keywords_, values_;
  std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options_;
  mutable std::mutex mutex_;
  std::vector<Connection> ready_;  // kept ones for this lease, not yet taken
  int toOpen_ = 0;                 // places for new ones, not yet taken
  int taken_ = 0;                  // places taken and not given back
};

// Closes every kept connection (the next scan opens new ones).
void closeKept();

}  // namespace PgFurtherConnections
