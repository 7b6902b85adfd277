// Lot checks and ABC curves from many clients against 1, 2 and 4 application servers over one
// PostgreSQL primary (and its standby for the curves, when ERP_TEST_PG_STANDBY_PORT names one),
// each figure as a ratio to one server in the same run:
//   bench-scaling [--servers 1,2,4] [--clients 64,512] [--seconds 3] [--size demo]
// The cluster is the one ERP_TEST_PG_* name (scripts/pg-test-cluster.sh; the standby:
// scripts/pg-standby.sh). Every client is a thread with its own link; client c talks to server
// c mod N first, the others follow in its list. Nine lot checks to one curve, as the soak does.
#include "AppServerProcess.h"
#include "CheckResultServ.h"
#include "Database.h"
#include "DemoData.h"
#include "DemoLots.h"
#include "TDateTime.h"
#include "TNetConnection.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

using TestDatabases::Engine;

namespace {

// One demo database serves the whole run: main creates it, waits for the standby if there is one,
// and then starts each number of server processes in turn. For every client count, hammer releases
// the client threads together, collects their call times and returns rates and 99th percentiles.
// The figures for one server are kept by client count, and every row is divided by them, so that
// server count has to come first.
struct Figures {
  double lotsPerSecond = 0, lotP99Ms = 0, curvesPerSecond = 0, curveP99Ms = 0;
};

// Sorts its own copy and reads index size * 99 / 100: 198 of 200 samples, 0 of a single one. No
// samples give 0.
double p99(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

// The branch travels by reference, so it is copied to a local first; the lots are shared by all
// client threads and must stay unchanged.
qsizetype lotCheck(TNetConnection& link, const DemoLot& lot) {
  QString list = lot.branch;
  const OleVariant answer =
      link.AppServer().call(QStringLiteral("GetLote"),
                            {NetArg::ref(list), NetArg::value(OleVariant(lot.number)), NetArg::value(OleVariant(QString()))});
  return Consiste::CheckResultServ(answer, false, 0).rowCount;
}

// The arguments go by position and are the same in every call, so each curve asks for the same
// work. Those passed by reference are locals of the call, and no thread sees another's. The row
// count lets hammer reject an empty answer.
qsizetype curve(TNetConnection& link) {
  QString allBranches = QStringLiteral("T"), branches, allCompletion;
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetCurvaQtde"),
      {NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(QStringLiteral("0"))),
       NetArg::value(OleVariant(QStringLiteral("9999"))), NetArg::ref(allBranches), NetArg::ref(branches),
       NetArg::ref(allCompletion), NetArg::value(OleVariant::date(DateTimeConv::fromDate(QDate(2023, 1, 1)))),
       NetArg::value(OleVariant::date(DateTimeConv::fromDate(QDate(2024, 12, 31)))),
       NetArg::value(OleVariant(QStringLiteral("0001")))});
  return Consiste::CheckResultServ(answer, false, 0).rowCount;
}

// Each thread writes only to the sample lists at its own index, and the outer vectors keep their
// size, so samples need no lock. Only the failure text is shared, under its mutex.
Figures hammer(const std::vector<quint16>& ports, int clients, double seconds, const std::vector<DemoLot>& lots) {
  std::vector<std::vector<double>> lotMs(static_cast<size_t>(clients)), curveMs(static_cast<size_t>(clients));
  std::atomic<int> ready{0};
  std::atomic<bool> go{false}, failed{false};
  std::mutex failureLock;
  QString failure;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&, c] {
      TNetConnection link;
      link.setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
      link.setHost(QStringLiteral("127.0.0.1"));
      link.setPort(ports[static_cast<size_t>(c) % ports.size()]);
      // With 4 ports, client 5 begins at index 1 and lists 2, 3 and 0 after it.
      QStringList others;
      for (size_t i = 1; i < ports.size(); ++i)
        others << QStringLiteral("127.0.0.1:%1").arg(ports[(static_cast<size_t>(c) + i) % ports.size()]);
      link.setServers(others.join(u','));
      link.setReadOnlyMethods({QStringLiteral("GetLote"), QStringLiteral("GetCurvaQtde")});
      link.setDeadlineMs(30000);
      // Failures have to arrive as exceptions, because the catch below is what records them and
      // stops the other clients.
      link.setThrowException(true);
      // Spreads the starting points so that clients do not read the same lots in step: with 1000
      // lots, client 1 starts at 919 and client 2 at 838. The list must not be empty.
      size_t next = static_cast<size_t>(c) * 7919 % lots.size();
      try {
        // Connecting comes before the client reports ready, which keeps the cost of the connection
        // out of the measured time.
        link.setConnected(true);
        ++ready;
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QElapsedTimer clock;
        clock.start();
        for (int n = 0; clock.elapsed() < seconds * 1000 && !failed; ++n) {
          QElapsedTimer one;
          one.start();
          // Calls 9, 19, 29 and so on are curves, so a client that makes fewer than ten calls adds
          // no curve sample.
          if (n % 10 == 9) {
            // An empty answer would be quick and improve the figures without the work, so it ends
            // the run as a failure.
            if (curve(link) == 0) throw std::runtime_error("an empty curve");
            curveMs[static_cast<size_t>(c)].push_back(double(one.nsecsElapsed()) / 1e6);
          } else {
            lotCheck(link, lots[next]);
            next = (next + 1) % lots.size();
            lotMs[static_cast<size_t>(c)].push_back(double(one.nsecsElapsed()) / 1e6);
          }
        }
      } catch (const std::exception& e) {
        // A client that cannot connect must count as ready too, or the start would wait for it
        // until the time limit. After the start this second count no longer matters.
        ++ready;
        std::lock_guard lock(failureLock);
        // exchange lets only the first failure store its text; the other clients see the flag
        // before their next call and stop.
        if (!failed.exchange(true)) failure = QStringLiteral("client %1: %2").arg(c).arg(QString::fromUtf8(e.what()));
      }
    });
  // Waits at least a minute for clients that are slow to connect, then starts with those it has; a
  // late one finds go already set and begins at once.
  for (int wait = 0; wait < 60000 && ready < clients; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QElapsedTimer wall;
  wall.start();
  go = true;
  for (auto& t : threads) t.join();
  // All threads have been joined, so the text can be read without the lock. A single failed client
  // ends the program, and its row is not printed.
  if (failed) qFatal("%s", qPrintable(failure));
  // A call begun just before the time is up still finishes, so the rates divide by the time
  // measured, not by the seconds asked for.
  const double elapsed = double(wall.nsecsElapsed()) / 1e9;
  // The samples of all clients are pooled before the percentile is taken; an average of the
  // clients' own percentiles would hide a few slow clients.
  std::vector<double> lotsAll, curvesAll;
  for (auto& l : lotMs) lotsAll.insert(lotsAll.end(), l.begin(), l.end());
  for (auto& l : curveMs) curvesAll.insert(curvesAll.end(), l.begin(), l.end());
  return {double(lotsAll.size()) / elapsed, p99(lotsAll), double(curvesAll.size()) / elapsed, p99(curvesAll)};
}

QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// Empty parts are skipped: "1,,4" gives 1 and 4, and an empty text gives an empty list.
QList<int> numbers(const QString& list) {
  QList<int> out;
  for (const QString& n : list.split(u',', Qt::SkipEmptyParts)) out << n.toInt();
  return out;
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QList<int> serverCounts = numbers(option(args, QStringLiteral("--servers"), QStringLiteral("1,2,4")));
  const QList<int> clientCounts = numbers(option(args, QStringLiteral("--clients"), QStringLiteral("64,512")));
  const double seconds = option(args, QStringLiteral("--seconds"), QStringLiteral("3")).toDouble();
  const QString size = option(args, QStringLiteral("--size"), QStringLiteral("demo"));
  // Gives 0 when the variable is unset or not a number, which means no standby below.
  const int standbyPort = qEnvironmentVariableIntValue("ERP_TEST_PG_STANDBY_PORT");
  if (serverCounts.isEmpty() || serverCounts.front() != 1) qFatal("--servers must begin with 1, the baseline");

  const QString unavailable = TestDatabases::unavailableReason(Engine::PostgreSQL);
  if (!unavailable.isEmpty()) qFatal("%s", qPrintable(unavailable));
  const std::optional<DemoData::Size> demoSize = DemoData::namedSize(size);
  if (!demoSize) qFatal("unknown size %s", qPrintable(size));
  auto database = TestDatabases::TestDatabase::create(Engine::PostgreSQL, {.size = *demoSize});
  const std::vector<DemoLot> lots = sampleLots(database->db());
  // The lots are in memory now, and the steps below need only the profile of the database, not
  // this connection.
  Database::close(database->connectionName());
  if (standbyPort > 0) {
    // The new database must have reached the standby before a server reads from it there.
    DatabaseProfile standby = database->profile();
    standby.port = standbyPort;
    // The check expects one entry in lots for each row of LOTEESTQ. With 100 ms between attempts
    // it gives up after about 30 seconds.
    for (int i = 0;; ++i) {
      try {
        QSqlDatabase db = Database::openWithoutSchema(standby, QStringLiteral("bench-standby"));
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT count(*) FROM LOTEESTQ")) && q.next() &&
            q.value(0).toLongLong() == qlonglong(lots.size()))
          break;
      } catch (const std::exception&) {
      }
      // Closed after each failed attempt so that the next can open the same name; the query and
      // handle have already left scope.
      Database::close(QStringLiteral("bench-standby"));
      if (i > 300) qFatal("the standby on port %d does not catch up", standbyPort);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Database::close(QStringLiteral("bench-standby"));
  }

  std::map<int, Figures> baseline;  // by clients, with one server
  std::printf("Lot checks and ABC curves (9:1), %d lots, %.0f s per row, curves on %s\n\n", int(lots.size()), seconds,
              standbyPort > 0 ? "the standby" : "the primary");
  std::printf(
      "| servers | clients | lot checks/s | ratio | lot p99 (ms) | ratio | curves/s | ratio | curve p99 (ms) | ratio |\n");
  std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const int n : serverCounts) {
    std::vector<std::unique_ptr<AppServerProcess>> servers;
    std::vector<quint16> ports;
    for (int i = 0; i < n; ++i) {
      AppServerProcess::Options options;
      options.deadlineMs = 30000;
      options.maxConnections = 1024;
      options.maxConnectionsPerAddress = 1024;
      // The primary holds the sessions of every server: 16 each keeps 4 servers within its 200.
      options.databaseSessions = 16;
      options.standbyPort = standbyPort;
      servers.push_back(std::make_unique<AppServerProcess>(database->profile(), options));
      servers.back()->start();
      // The port is read after start, once the server process is running.
      ports.push_back(servers.back()->port());
    }
    for (const int clients : clientCounts) {
      const Figures f = hammer(ports, clients, seconds, lots);
      if (n == 1) baseline[clients] = f;
      const Figures& b = baseline[clients];
      // Higher is better for the rate ratios, lower for the latency ratios: 1800 checks/s against
      // 1000 prints 1.80, and 15 ms against 10 prints 1.50.
      std::printf("| %d | %d | %.0f | %.2f | %.1f | %.2f | %.1f | %.2f | %.1f | %.2f |\n", n, clients, f.lotsPerSecond,
                  f.lotsPerSecond / b.lotsPerSecond, f.lotP99Ms, f.lotP99Ms / b.lotP99Ms, f.curvesPerSecond,
                  f.curvesPerSecond / b.curvesPerSecond, f.curveP99Ms, f.curveP99Ms / b.curveP99Ms);
      std::fflush(stdout);
    }
    // Stopped before the next count begins, so that idle servers do not hold database sessions or
    // processor time during its rows.
    for (auto& s : servers) s->stop();
  }
  return 0;
}
