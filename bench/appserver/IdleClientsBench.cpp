// Many connected clients and few of them calling, against the real server on loopback: 64
// clients checking lots as fast as they can, alone (the baseline) and with 936 more clients
// connected and idle (1,000 in all), in the same run. Reports the p99 of a lot check in both, and
// on PostgreSQL the most database sessions the server held at any moment, against its
// [Server] DatabaseSessions:
//   bench-appserver-idle-clients [--connected 1000] [--active 64] [--seconds 5] [--sessions M]
//                                [--engines sqlite,postgresql]
#include "AppServerProcess.h"
#include "CheckResultServ.h"
#include "Database.h"
#include "DemoLots.h"
#include "TNetConnection.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

#include <sys/resource.h>

using TestDatabases::Engine;

namespace {

// Returns a link that is not connected yet. The callers connect it inside their own try blocks, so
// that a failure is reported together with the client it belongs to.
std::unique_ptr<TNetConnection> link(quint16 port) {
  auto l = std::make_unique<TNetConnection>();
  l->setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
  l->setHost(QStringLiteral("127.0.0.1"));
  l->setPort(port);
  l->setDeadlineMs(10000);
  l->setThrowException(true);
  return l;
}

// The figures stay 0 when no call was completed. A non-empty failure means the run was cut short,
// so main() checks it before it prints any figures.
struct Run {
  double p50Ms = 0, p99Ms = 0, callsPerSecond = 0;
  QString failure;
};

// Each client sends its next call only when the last one is answered, so the load follows the
// server's speed: 64 clients at 2 ms a call make at most 32,000 calls a second. lots must not be
// empty, which sampleLots() ensures.
Run hammer(quint16 port, int clients, double seconds, const std::vector<DemoLot>& lots) {
  // One vector per client, sized before the threads start, so each thread appends to its own
  // without a lock; they are merged after the joins.
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<bool> go{false}, failed{false};
  std::mutex failureLock;
  QString failure;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      auto own = link(port);
      // Spreads the clients over the lots so that they do not all ask for the same one at once:
      // with 100 lots, client 1 starts at 19 and client 2 at 38.
      size_t next = static_cast<size_t>(c) * 7919 % lots.size();
      try {
        // Connecting comes before the wait for go, so its time is in none of the latencies.
        own->setConnected(true);
        while (!go.load()) std::this_thread::yield();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000 && !failed) {
          const DemoLot& lot = lots[next];
          next = (next + 1) % lots.size();
          // A fresh copy for each call, because the argument goes by reference and the lots are
          // shared by the threads.
          QString list = lot.branch;
          QElapsedTimer one;
          one.start();
          const OleVariant answer = own->AppServer().call(
              QStringLiteral("GetLote"),
              {NetArg::ref(list), NetArg::value(OleVariant(lot.number)), NetArg::value(OleVariant(QString()))});
          // An empty answer counts as a failure, not as a fast call. The check runs before the
          // clock is read, so its time is part of the latency.
          if (Consiste::CheckResultServ(answer, false, 0).rowCount == 0) throw std::runtime_error("a sampled lot was not found");
          latencies[static_cast<size_t>(c)].push_back(double(one.nsecsElapsed()) / 1e6);
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(failureLock);
        // Only the first failure keeps its text; the flag makes the other clients stop after their
        // current call. failure is read again only after the joins.
        if (!failed.exchange(true)) failure = QStringLiteral("client %1: %2").arg(c).arg(QString::fromUtf8(e.what()));
      }
    });
  // Gives the clients time to connect. One that needs longer starts late but still runs its full
  // time, and the wall clock runs until the last client is done.
  QThread::msleep(200);
  QElapsedTimer wall;
  wall.start();
  go = true;
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Run run;
  run.callsPerSecond = double(all.size()) / (double(wall.nsecsElapsed()) / 1e9);
  run.p50Ms = all.empty() ? 0 : all[all.size() / 2];
  // With 200 calls the index is 200 * 99 / 100 = 198, the 199th fastest; with a single call it is
  // 0.
  run.p99Ms = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  run.failure = failure;
  return run;
}

// The sessions on the benchmark's database, sampled every 20 ms from a session on another
// database of the cluster, so that the watcher counts none of its own.
class SessionWatch {
 public:
  explicit SessionWatch(const DatabaseProfile& database) {
    // The profile is captured by value, since the thread goes on after the constructor's argument
    // may be gone.
    thread_ = std::thread([this, database] {
      const QString name = QStringLiteral("bench-session-watch");
      DatabaseProfile other = database;
      other.name = QStringLiteral("postgres");
      {
        // Opened in this thread because Qt lets a connection be used only in the thread that
        // created it. The block around it ends the query and the handle before the connection is
        // closed by name.
        QSqlDatabase db = Database::openWithoutSchema(other, name);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = ?"));
        while (!stop_) {
          q.addBindValue(database.name);
          if (q.exec() && q.next()) {
            const int now = q.value(0).toInt();
            // The first count becomes the baseline that most() subtracts: 1 session at first and
            // 17 at the peak give 16.
            if (baseline_ < 0) baseline_ = now;
            most_ = std::max(most_.load(), now);
            // Set after the baseline and the maximum, so whoever gets past waitForFirstSample()
            // finds both filled in.
            sampled_ = true;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
      }
      Database::close(name);
    });
  }
  ~SessionWatch() {
    stop_ = true;
    // The join is required: destroying a std::thread that is still joinable ends the program.
    thread_.join();
  }
  // Sessions beyond those open when the watch began (the benchmark's own), at most.
  int most() const { return most_ - std::max(0, baseline_.load()); }
  // Must return before the server is started, or the server's first sessions could end up in the
  // baseline.
  void waitForFirstSample() const {
    while (!sampled_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

 private:
  std::atomic<int> baseline_{-1};
  std::atomic<bool> sampled_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::thread thread_;
};

QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const int connected = option(args, QStringLiteral("--connected"), QStringLiteral("1000")).toInt();
  const int active = option(args, QStringLiteral("--active"), QStringLiteral("64")).toInt();
  const double seconds = option(args, QStringLiteral("--seconds"), QStringLiteral("5")).toDouble();
  const int sessions = option(args, QStringLiteral("--sessions"), QStringLiteral("16")).toInt();
  const QStringList engines = option(args, QStringLiteral("--engines"), QStringLiteral("sqlite,postgresql")).split(u',');
  // A socket per client here, and one per client in the server, which inherits the limit.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);

  std::printf(
      "| engine | sessions (M) | active clients | p99 alone (ms) | connected clients | p99 with the idle ones (ms) | ratio (goal "
      "<= 1.5) | sessions the server opened (goal <= M) | most new sessions on PostgreSQL |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const QString& name : engines) {
    Engine engine;
    if (!DatabaseProfile::parseEngine(name, &engine)) qFatal("unknown engine %s", qPrintable(name));
    const QString unavailable = TestDatabases::unavailableReason(engine);
    if (!unavailable.isEmpty()) {
      std::printf("| %s | skipped: %s |\n", qPrintable(name), qPrintable(unavailable));
      continue;
    }
    auto database = TestDatabases::TestDatabase::create(engine, {.size = *DemoData::namedSize(QStringLiteral("demo"))});
    const std::vector<DemoLot> lots = sampleLots(database->db());
    // Closed before the watch begins, as the lots are now in memory and this connection is not
    // needed during the runs.
    Database::close(database->connectionName());

    std::optional<SessionWatch> watch;
    if (engine == Engine::PostgreSQL) {
      watch.emplace(database->profile());
      watch->waitForFirstSample();
    }
    // The clients all come from the loopback address, so the limit per address has to be as high
    // as the total: 1,064 for 1,000 clients.
    AppServerProcess server(
        database->profile(),
        {.maxConnections = connected + 64, .maxConnectionsPerAddress = connected + 64, .databaseSessions = sessions});
    server.start();
    // Has to run before the idle clients connect, since it is what the crowded run is compared
    // with.
    const Run alone = hammer(server.port(), active, seconds, lots);
    std::vector<std::unique_ptr<TNetConnection>> idle;
    try {
      // The active clients of the second run make up the rest: 1000 - 64 = 936 idle links, held in
      // the vector until that run is over.
      for (int i = 0; i < connected - active; ++i) {
        idle.push_back(link(server.port()));
        idle.back()->setConnected(true);
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "idle client %zu: %s\n--- server log\n%s", idle.size(), e.what(),
                   qPrintable(server.log().right(4000)));
      return 1;
    }
    const Run crowded = hammer(server.port(), active, seconds, lots);
    const int most = watch ? watch->most() : -1;
    // Counts the phrase in the whole log, so over both runs together, while most is the peak at
    // one moment.
    const qsizetype opened = server.log().count(QStringLiteral(" database session "));
    watch.reset();
    idle.clear();
    server.stop();
    if (!alone.failure.isEmpty() || !crowded.failure.isEmpty()) {
      std::fprintf(stderr, "%s%s\n--- server log\n%s", qPrintable(alone.failure), qPrintable(crowded.failure),
                   qPrintable(server.log().right(4000)));
      return 1;
    }
    // A p99 of 2.00 ms alone and 2.50 ms in the crowd prints a ratio of 1.25. The temporary
    // strings behind qPrintable() live until the end of this statement, so they must stay inside
    // the call.
    std::printf("| %s | %d | %d | %.2f | %d | %.2f | %.2f | %lld | %s |\n", qPrintable(DatabaseProfile::engineName(engine)),
                sessions, active, alone.p99Ms, connected, crowded.p99Ms, crowded.p99Ms / alone.p99Ms,
                static_cast<long long>(opened), most < 0 ? "-" : qPrintable(QString::number(most)));
  }
  return 0;
}
