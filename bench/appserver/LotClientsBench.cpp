// 64 clients checking lots at once against the real server on loopback, against the same query
// run in process by as many threads, each with its own connection, in the same run:
//   bench-appserver-lots [--clients 64] [--seconds 5] [--engines sqlite,postgresql]
//   bench-appserver-lots --sqlite-file FILE | --pg-database NAME [--clients 64] [--seconds 5]
// The database is the demo company (scripts/run.sh creates the same one), or a company made
// before by erp-demodata, for the scaling table: an SQLite file, or a database on the cluster
// named by ERP_TEST_PG_*. --sessions N gives the server's [Server] DatabaseSessions (default:
// the server's own).
#include "AppServerProcess.h"
#include "BenchClock.h"
#include "BranchSelection.h"
#include "CheckResultServ.h"
#include "Database.h"
#include "DemoLots.h"
#include "LotQuery.h"
#include "TNetConnection.h"
#include "TestDatabases.h"
#include "WorkerDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

using TestDatabases::Engine;

namespace {

struct Run {
  double callsPerSecond = 0;
  double p50Ms = 0, p99Ms = 0;
  qint64 found = 0;
  QString failure;  // the first failed call, which stops the run
};

// Every client calls as fast as it can for the given time; latencies of every call are kept.
template <typename MakeClient>
Run hammer(int clients, double seconds, const std::vector<DemoLot>& lots, MakeClient makeClient) {
  std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
  std::atomic<qint64> found{0};
  std::atomic<bool> go{false}, failed{false};
  std::mutex failureLock;
  QString failure;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      auto call = makeClient(c);
      size_t next = static_cast<size_t>(c) * 7919 % lots.size();
      while (!go.load()) std::this_thread::yield();
      QElapsedTimer clock;
      clock.start();
      try {
        while (clock.elapsed() < seconds * 1000 && !failed) {
          const DemoLot& lot = lots[next];
          next = (next + 1) % lots.size();
          QElapsedTimer one;
          one.start();
          found += call(lot);
          latencies[static_cast<size_t>(c)].push_back(double(one.nsecsElapsed()) / 1e6);
        }
      } catch (const std::exception& e) {
        std::lock_guard lock(failureLock);
        if (!failed.exchange(true)) failure = QStringLiteral("client %1: %2").arg(c).arg(QString::fromUtf8(e.what()));
      }
    });
  QElapsedTimer wall;
  wall.start();
  go = true;
  for (auto& t : threads) t.join();
  const double elapsed = double(wall.nsecsElapsed()) / 1e9;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Run run;
  run.callsPerSecond = double(all.size()) / elapsed;
  run.p50Ms = all.empty() ? 0 : all[all.size() / 2];
  run.p99Ms = all.empty() ? 0 : all[std::min(all.size() - 1, all.size() * 99 / 100)];
  run.found = found;
  run.failure = failure;
  return run;
}

QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}
}  // namespace

int main(int argc, char* argv[]) {
  // The in-process threads run with the engine settings the server uses.
  WorkerDatabase::prepareEngines();
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const int clients = option(args, QStringLiteral("--clients"), QStringLiteral("64")).toInt();
  const double seconds = option(args, QStringLiteral("--seconds"), QStringLiteral("5")).toDouble();
  const int sessions = option(args, QStringLiteral("--sessions"), QStringLiteral("0")).toInt();  // 0: the server's default
  const QString sqliteFile = option(args, QStringLiteral("--sqlite-file"), QString());
  const QString pgDatabase = option(args, QStringLiteral("--pg-database"), QString());
  if (!sqliteFile.isEmpty() && !pgDatabase.isEmpty()) qFatal("give --sqlite-file or --pg-database, not both");
  // The company made before, when one is given.
  const QString madeBefore = sqliteFile.isEmpty() ? pgDatabase : sqliteFile;
  const QStringList engines = !sqliteFile.isEmpty() ? QStringList{QStringLiteral("sqlite")}
                              : !pgDatabase.isEmpty()
                                  ? QStringList{QStringLiteral("postgresql")}
                                  : option(args, QStringLiteral("--engines"), QStringLiteral("sqlite,postgresql")).split(u',');

  std::printf(
      "| engine | clients | in process (calls/s) | server (calls/s) | ratio (goal >= 0.5) | server p50 (ms) | server p99 (ms, "
      "goal <= 5) | in-process p99 (ms) | server peak memory (MB) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  std::vector<DemoLot> lots;
  for (const QString& name : engines) {
    Engine engine;
    if (!DatabaseProfile::parseEngine(name, &engine)) qFatal("unknown engine %s", qPrintable(name));
    const QString unavailable = TestDatabases::unavailableReason(engine);
    if (!unavailable.isEmpty()) {
      std::printf("| %s | skipped: %s |\n", qPrintable(name), qPrintable(unavailable));
      continue;
    }
    std::unique_ptr<TestDatabases::TestDatabase> database;
    DatabaseProfile profile;
    if (madeBefore.isEmpty()) {
      database = TestDatabases::TestDatabase::create(engine, {.size = *DemoData::namedSize(QStringLiteral("demo"))});
      profile = database->profile();
    } else {
      profile = TestDatabases::madeBefore(engine, madeBefore);
    }
    auto openConnection = [&](const QString& name) {
      return database ? database->openConnection(name) : Database::open(profile, name);
    };
    {
      const QString name = QStringLiteral("bench-lots-sample");
      const std::vector<DemoLot> sample = sampleLots(openConnection(name));
      lots.assign(sample.begin(), sample.end());
      Database::close(name);
    }

    const Run local = hammer(clients, seconds, lots, [&](int c) {
      // Its statements prepared once, as the server's sessions keep them; closed on the
      // client's own thread when its run ends.
      struct Client {
        QString name;
        QSqlDatabase db;
        std::unique_ptr<StatementCache> statements;
        ~Client() {
          statements.reset();
          db = QSqlDatabase();
          Database::close(name);
        }
      };
      auto client = std::make_shared<Client>();
      client->name = QStringLiteral("bench-lots-%1").arg(c);
      client->db = openConnection(client->name);
      WorkerDatabase::configureSession(client->db, 10000);
      client->statements = std::make_unique<StatementCache>(client->db);
      return [client](const DemoLot& lot) {
        BranchSelection branches;
        branches.codes = {lot.branch};
        return LotQuery::run(*client->statements, branches, lot.number).rowCount;
      };
    });

    AppServerProcess server(profile, {.databaseSessions = sessions});
    server.start();
    const Run remote = hammer(clients, seconds, lots, [&](int) {
      auto link = std::make_shared<TNetConnection>();
      link->setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
      link->setHost(QStringLiteral("127.0.0.1"));
      link->setPort(server.port());
      link->setDeadlineMs(10000);
      link->setThrowException(true);
      return [link](const DemoLot& lot) {
        QString list = lot.branch;
        const OleVariant answer = link->AppServer().call(
            QStringLiteral("GetLote"),
            {NetArg::ref(list), NetArg::value(OleVariant(lot.number)), NetArg::value(OleVariant(QString()))});
        return Consiste::CheckResultServ(answer, false, 0).rowCount;
      };
    });
    const double serverPeak = BenchClock::peakMegabytes(server.pid());
    server.stop();
    if (!local.failure.isEmpty() || !remote.failure.isEmpty()) {
      std::fprintf(stderr, "%s%s\n--- server log\n%s", qPrintable(local.failure), qPrintable(remote.failure),
                   qPrintable(server.log()));
      return 1;
    }
    if (local.found == 0 || remote.found == 0) qFatal("no lot was found: the benchmark checks nothing");
    std::printf("| %s | %d | %.0f | %.0f | %.2f | %.2f | %.2f | %.2f | %.0f |\n", qPrintable(DatabaseProfile::engineName(engine)),
                clients, local.callsPerSecond, remote.callsPerSecond, remote.callsPerSecond / local.callsPerSecond, remote.p50Ms,
                remote.p99Ms, local.p99Ms, serverPeak);
  }
  return 0;
}
