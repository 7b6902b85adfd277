// GetCurvaQtde end to end (the call through the link, the server's query and ABC computation,
// the transfer, the load into cdsCurvaQtde) against the same engine's bare SUM over the same
// rows with the same joins and filters, run in process in the same run, on the demo company
// of 1 and 10 million consumption rows:
//   bench-appserver-curve [--engines sqlite,postgresql] [--sizes 1m,10m] [--rounds 3] [--check]
//                         [--sqlite-files SIZE=FILE,...] [--pg-databases SIZE=NAME,...]
//                         [--server PATH] [--baseline-server PATH] [--no-bare]
// --sqlite-files and --pg-databases use demo companies made beforehand by erp-demodata (the
// PostgreSQL ones on the cluster named by ERP_TEST_PG_*) instead of making them, which is how
// sizes beyond 10m are run. --check compares the server's totals with the one-statement form
// the server keeps for the engines without the parallel scan, computed in process.
// --server measures another erp-appserver binary than this build's (a copy kept for a long run);
// --baseline-server runs another build's erp-appserver (e.g. main's) beside this one over the same
// database, the two called in turn in every round, so both see the same load; --no-bare leaves
// out the bare SUM (tens of seconds at 10M on SQLite) when only the servers are compared.
#include "AbcCurve.h"
#include "AppServerProcess.h"
#include "BenchClock.h"
#include "CheckResultServ.h"
#include "ConsumptionQuery.h"
#include "CurveFields.h"
#include "Database.h"
#include "TClientDataSet.h"
#include "TField.h"
#include "TNetConnection.h"
#include "TestDatabases.h"
#include "WorkerDatabase.h"

#include <QCoreApplication>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <map>

using TestDatabases::Engine;

namespace {
// The report as a user runs it: every branch, every raw material, orders completed in the two
// years of the demo company, the start dates left open.
const QString kProductFrom = QStringLiteral("0");
const QString kProductTo = QStringLiteral("9999");
const QDate kCompletionFrom(2023, 1, 1);
const QDate kCompletionTo(2024, 12, 31);

// The server's joins and filters for these arguments, summed once.
double bareSum(QSqlDatabase& db) {
  const bool postgres = Database::dialect(db) == SqlDialect::PostgreSQL;
  const QString code = postgres ? QStringLiteral("P.CDARVPROD COLLATE \"C\"") : QStringLiteral("P.CDARVPROD");
  QSqlQuery q(db);
  q.setForwardOnly(true);
  q.prepare(QStringLiteral("SELECT SUM(C.QTCONSUMIDA * C.VLCUSTOUNIT) FROM CONSUMOOP C"
                           " JOIN ORDEMPROD O ON O.CDFILIAL = C.CDFILIAL AND O.NRORDEMPROD = C.NRORDEMPROD"
                           " JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO"
                           " WHERE 1 = 1 AND %1 >= CAST(? AS VARCHAR(100)) AND %1 <= CAST(? AS VARCHAR(100))"
                           " AND O.DTCONCLUSAO IS NOT NULL AND O.DTCONCLUSAO >= ? AND O.DTCONCLUSAO <= ?")
                .arg(code));
  for (const QVariant& v : QVariantList{kProductFrom, kProductTo, kCompletionFrom, kCompletionTo}) q.addBindValue(v);
  if (!q.exec() || !q.next()) qFatal("bare sum failed: %s", qPrintable(q.lastError().text()));
  return q.value(0).toDouble();
}

// The time of the call itself (the server's work, the transfer and the decoding of the answer)
// and of the load into the data set that follows.
struct CurveTimes {
  double callMs = 0, loadMs = 0;
};

int curveEndToEnd(TNetConnection& link, TClientDataSet& cdsCurvaQtde, CurveTimes* times = nullptr) {
  QString allBranches = QStringLiteral("T"), branches, allCompletion;
  QElapsedTimer clock;
  clock.start();
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetCurvaQtde"),
      {NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(kProductFrom)),
       NetArg::value(OleVariant(kProductTo)), NetArg::ref(allBranches), NetArg::ref(branches), NetArg::ref(allCompletion),
       NetArg::value(OleVariant::date(DateTimeConv::fromDate(kCompletionFrom))),
       NetArg::value(OleVariant::date(DateTimeConv::fromDate(kCompletionTo))),
       NetArg::value(OleVariant(QStringLiteral("0001")))});
  const qint64 called = clock.nsecsElapsed();
  cdsCurvaQtde.setData(Consiste::CheckResultServ(answer, false, 0));
  if (times) *times = {static_cast<double>(called) / 1e6, static_cast<double>(clock.nsecsElapsed() - called) / 1e6};
  return cdsCurvaQtde.RecordCount();
}

QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

// SIZE=VALUE pairs of an option.
std::map<QString, QString> pairsOf(const QString& text) {
  std::map<QString, QString> pairs;
  for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
    const qsizetype at = item.indexOf(u'=');
    if (at <= 0) qFatal("expected SIZE=VALUE, not %s", qPrintable(item));
    pairs[item.left(at)] = item.mid(at + 1);
  }
  return pairs;
}

qint64 countOf(QSqlDatabase& db, const QString& table) {
  QSqlQuery q(db);
  if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) || !q.next()) qFatal("cannot count %s", qPrintable(table));
  return q.value(0).toLongLong();
}

// The benchmark's request as the server reads it, for the comparison of --check.
ConsumptionFilter benchFilter() {
  ConsumptionFilter f;
  f.productFrom = kProductFrom;
  f.productTo = kProductTo;
  f.branches.all = true;
  f.completionFrom = kCompletionFrom;
  f.completionTo = kCompletionTo;
  return f;
}

QStringList sortedTotals(const std::vector<ConsumptionTotal>& totals) {
  QStringList rows;
  for (const ConsumptionTotal& t : totals)
    rows << QStringLiteral("%1|%2|%3|%4")
                .arg(t.branch, t.product, QString::number(t.quantity, 'g', 17), QString::number(t.value, 'g', 17));
  rows.sort();
  return rows;
}

// The processor time the process has used so far, in all its threads (user and system). On a
// machine shared with other work the wall time of a parallel scan moves with the load far more
// than this does (though this too grows when the cores and caches are shared).
double cpuMsOf(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return 0;
  const QByteArray text = stat.readAll();
  // The fields after the command name, which is in parentheses and may hold spaces.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  const double ticks = fields.at(11).toDouble() + fields.at(12).toDouble();  // utime, stime
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Figures {
  double bareMs = 0, endToEndMs = 0, callMs = 0, loadMs = 0, serverCpuMs = 0, peakMb = 0;
  int answerRows = 0;
};

// A server under measurement and the client link to it.
class MeasuredServer {
 public:
  MeasuredServer(const DatabaseProfile& profile, const QString& binary) : server_(profile, options(binary)) {
    server_.start();
    link_.setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
    link_.setHost(QStringLiteral("127.0.0.1"));
    link_.setPort(server_.port());
    link_.setDeadlineMs(3600 * 1000);
    addCurveFields(cdsCurvaQtde_);
  }
  int warm() { return curveEndToEnd(link_, cdsCurvaQtde_); }
  void round() {
    const double cpuBefore = cpuMsOf(server_.pid());
    CurveTimes times;
    endToEnd_.push_back(BenchClock::msOf([&] { curveEndToEnd(link_, cdsCurvaQtde_, &times); }));
    serverCpu_.push_back(cpuMsOf(server_.pid()) - cpuBefore);
    call_.push_back(times.callMs);
    load_.push_back(times.loadMs);
  }
  Figures figures() const {
    Figures f;
    f.endToEndMs = BenchClock::median(endToEnd_);
    f.callMs = BenchClock::median(call_);
    f.loadMs = BenchClock::median(load_);
    f.serverCpuMs = BenchClock::median(serverCpu_);
    f.peakMb = BenchClock::peakMegabytes(server_.pid());
    return f;
  }
  void stop() { server_.stop(); }

 private:
  // Another build's binary is started through a shell that replaces itself with it, so that the
  // process measured is still the server's.
  static AppServerProcess::Options options(const QString& binary) {
    AppServerProcess::Options o{.deadlineMs = 3600 * 1000};
    if (!binary.isEmpty())
      o.launcher = {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("shift; exec \"$0\" \"$@\""), binary};
    return o;
  }

  AppServerProcess server_;
  TNetConnection link_;
  TClientDataSet cdsCurvaQtde_;
  std::vector<double> endToEnd_, call_, load_, serverCpu_;
};
}  // namespace

int main(int argc, char* argv[]) {
  WorkerDatabase::prepareEngines();
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QStringList engines = option(args, QStringLiteral("--engines"), QStringLiteral("sqlite,postgresql")).split(u',');
  const QStringList sizes = option(args, QStringLiteral("--sizes"), QStringLiteral("1m,10m")).split(u',');
  const int rounds = option(args, QStringLiteral("--rounds"), QStringLiteral("3")).toInt();

  const QString baselineBinary = option(args, QStringLiteral("--baseline-server"), QString());
  const bool withBare = !args.contains(QStringLiteral("--no-bare"));
  // The servers measured: this build's, and another one's beside it.
  std::vector<std::pair<QString, QString>> servers = {{QString(), option(args, QStringLiteral("--server"), QString())}};
  if (!baselineBinary.isEmpty()) servers.emplace_back(QStringLiteral(" (baseline)"), baselineBinary);

  std::map<QString, std::map<QString, Figures>> all;
  std::printf(
      "| engine | consumption rows | answer rows | bare filtered SUM (ms) | GetCurvaQtde end to end (ms) | ratio | call (ms) | "
      "load into the data set (ms) | server CPU per curve (ms) | server peak memory (MB) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const QString& name : engines) {
    Engine engine;
    if (!DatabaseProfile::parseEngine(name, &engine)) qFatal("unknown engine %s", qPrintable(name));
    const QString unavailable = TestDatabases::unavailableReason(engine);
    if (!unavailable.isEmpty()) {
      std::printf("| %s | skipped: %s |\n", qPrintable(name), qPrintable(unavailable));
      continue;
    }
    const std::map<QString, QString> existing = pairsOf(
        option(args, engine == Engine::SQLite ? QStringLiteral("--sqlite-files") : QStringLiteral("--pg-databases"), QString()));
    for (const QString& sizeName : sizes) {
      std::unique_ptr<TestDatabases::TestDatabase> made;
      DatabaseProfile profile;
      const QString connection = QStringLiteral("bench-curve-%1-%2").arg(name, sizeName);
      if (const auto it = existing.find(sizeName); it != existing.end()) {
        profile = TestDatabases::madeBefore(engine, it->second);
      } else {
        const std::optional<DemoData::Size> size = DemoData::namedSize(sizeName);
        if (!size) qFatal("unknown size %s (give its database with --sqlite-files or --pg-databases)", qPrintable(sizeName));
        std::fprintf(stderr, "creating the %s demo company on %s ...\n", qPrintable(sizeName), qPrintable(name));
        made = TestDatabases::TestDatabase::create(engine, {.size = *size});
        profile = made->profile();
        Database::close(made->connectionName());
      }
      QSqlDatabase db = Database::open(profile, connection);
      const qint64 consumptionRows = countOf(db, QStringLiteral("CONSUMOOP"));
      // The baseline runs with the session settings of the server's connections.
      WorkerDatabase::configureSession(db, 3600 * 1000);

      std::vector<std::unique_ptr<MeasuredServer>> measured;
      for (const auto& [label, binary] : servers) measured.push_back(std::make_unique<MeasuredServer>(profile, binary));

      // One of each first, so all start from a warm cache; then interleaved rounds, the servers
      // taking turns first.
      if (withBare) bareSum(db);
      int answerRows = 0;
      for (auto& m : measured) answerRows = m->warm();
      std::vector<double> bare;
      for (int r = 0; r < rounds; ++r) {
        if (withBare) bare.push_back(BenchClock::msOf([&] { bareSum(db); }));
        for (size_t i = 0; i < measured.size(); ++i) measured[(i + static_cast<size_t>(r)) % measured.size()]->round();
      }
      const double bareMs = BenchClock::median(bare);
      for (size_t i = 0; i < measured.size(); ++i) {
        Figures f = measured[i]->figures();
        f.answerRows = answerRows;
        f.bareMs = bareMs;
        const QString label = DatabaseProfile::engineName(engine) + servers[i].first;
        all[name + servers[i].first][sizeName] = f;
        const QString bareText = withBare ? QString::number(bareMs, 'f', 0) : QStringLiteral("-");
        const QString ratioText = withBare ? QString::number(f.endToEndMs / bareMs, 'f', 2) : QStringLiteral("-");
        std::printf("| %s | %lld | %d | %s | %.0f | %s | %.0f | %.0f | %.0f | %.0f |\n", qPrintable(label),
                    static_cast<long long>(consumptionRows), f.answerRows, qPrintable(bareText), f.endToEndMs,
                    qPrintable(ratioText), f.callMs, f.loadMs, f.serverCpuMs, f.peakMb);
        measured[i]->stop();
      }
      std::fflush(stdout);
      if (args.contains(QStringLiteral("--check"))) {
        ConsumptionQuery::ScanOptions plain;
        plain.parallel = false;
        const std::vector<ConsumptionTotal> plainTotals = ConsumptionQuery::totals(db, benchFilter(), plain);
        const std::vector<ConsumptionTotal> servedTotals = ConsumptionQuery::totals(db, benchFilter());
        const QStringList served = sortedTotals(servedTotals);
        if (engine != Engine::PostgreSQL) {
          const QStringList oneStatement = sortedTotals(plainTotals);
          std::fprintf(stderr, "check %s %s: %s (%lld groups)\n", qPrintable(name), qPrintable(sizeName),
                       oneStatement == served ? "the same totals both ways" : "THE TOTALS DIFFER",
                       static_cast<long long>(served.size()));
          if (oneStatement != served) return 1;
        } else {
          // The plain statement sums doubles in the engine's own order, which its parallel workers
          // change from run to run, so its last bits (and where a sum falls on a half of the sixth
          // decimal, the sixth decimal) move between runs: compared as the answer carries the sums,
          // every group that differs must lie within that rounding. The ranges, read on one
          // connection or on many, give the same sums to the last bit.
          ConsumptionQuery::ScanOptions one;
          one.threads = 1;
          const bool sameSplit = sortedTotals(ConsumptionQuery::totals(db, benchFilter(), one)) == served;
          std::map<std::pair<QString, QString>, std::pair<double, double>> plainByGroup;
          for (const ConsumptionTotal& t : plainTotals) plainByGroup[{t.branch, t.product}] = {t.quantity, t.value};
          qint64 differ = 0, far = 0;
          for (const ConsumptionTotal& t : servedTotals) {
            const auto it = plainByGroup.find({t.branch, t.product});
            if (it == plainByGroup.end()) {
              ++differ, ++far;
              continue;
            }
            const bool quantity = AbcCurve::roundValue(t.quantity) != AbcCurve::roundValue(it->second.first);
            const bool value = AbcCurve::roundValue(t.value) != AbcCurve::roundValue(it->second.second);
            if (!quantity && !value) continue;
            ++differ;
            // Beyond what the plain statement's own rounding can move a sum of doubles.
            auto farApart = [](double a, double b) { return std::fabs(a - b) > 1e-12 * std::max(1.0, std::fabs(a)); };
            if (farApart(t.quantity, it->second.first) || farApart(t.value, it->second.second)) {
              ++far;
              std::fprintf(stderr, "  %s|%s: %.17g %.17g, plain %.17g %.17g\n", qPrintable(t.branch), qPrintable(t.product),
                           t.quantity, t.value, it->second.first, it->second.second);
            }
          }
          const bool sameGroups = plainTotals.size() == servedTotals.size();
          std::fprintf(stderr,
                       "check %s %s: %lld groups (plain statement %lld); ranges on one connection and on many: %s; against "
                       "the plain statement at six decimals: %lld groups differ, %lld of them by more than 1e-12 of the sum\n",
                       qPrintable(name), qPrintable(sizeName), static_cast<long long>(servedTotals.size()),
                       static_cast<long long>(plainTotals.size()),
                       sameSplit ? "the same sums to the last bit" : "THE SUMS DIFFER", static_cast<long long>(differ),
                       static_cast<long long>(far));
          if (!sameSplit || !sameGroups || far) return 1;
        }
      }
      db = QSqlDatabase();
      Database::close(connection);
    }
  }
  if (sizes.contains(QStringLiteral("1m")) && sizes.contains(QStringLiteral("10m"))) {
    std::printf("\n| engine | end to end 1M (ms) | end to end 10M (ms) | 10M / 1M (goal <= 10) |\n|---|---:|---:|---:|\n");
    for (const auto& [engine, bySize] : all) {
      if (!bySize.count(QStringLiteral("1m")) || !bySize.count(QStringLiteral("10m"))) continue;
      const double small = bySize.at(QStringLiteral("1m")).endToEndMs, large = bySize.at(QStringLiteral("10m")).endToEndMs;
      std::printf("| %s | %.0f | %.0f | %.2f |\n", qPrintable(engine), small, large, large / small);
    }
  }
  return 0;
}
