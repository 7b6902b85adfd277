// GetCurvaQtde end to end (the call through the link, the server's query and ABC computation,
// the transfer, the load into cdsCurvaQtde) against the same engine's bare SUM over the same
// rows with the same joins and filters, run in process in the same run, on the demo company
// of 1 and 10 million consumption rows:
//   bench-appserver-curve [--engines sqlite,postgresql] [--sizes 1m,10m] [--rounds 3] [--check]
//                         [--sqlite-files SIZE=FILE,...] [--pg-databases SIZE=NAME,...]
// --sqlite-files and --pg-databases use demo companies made beforehand by erp-demodata (the
// PostgreSQL ones on the cluster named by ERP_TEST_PG_*) instead of making them, which is how
// sizes beyond 10m are run. --check compares the server's totals with the one-statement form
// the server keeps for the engines without the parallel scan, computed in process.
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

int curveEndToEnd(TNetConnection& link, TClientDataSet& cdsCurvaQtde) {
  QString allBranches = QStringLiteral("T"), branches, allCompletion;
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetCurvaQtde"),
      {NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(kProductFrom)),
       NetArg::value(OleVariant(kProductTo)), NetArg::ref(allBranches), NetArg::ref(branches), NetArg::ref(allCompletion),
       NetArg::value(OleVariant::date(DateTimeConv::fromDate(kCompletionFrom))),
       NetArg::value(OleVariant::date(DateTimeConv::fromDate(kCompletionTo))),
       NetArg::value(OleVariant(QStringLiteral("0001")))});
  cdsCurvaQtde.setData(Consiste::CheckResultServ(answer, false, 0));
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
  double bareMs = 0, endToEndMs = 0, serverCpuMs = 0;
  int answerRows = 0;
};
}  // namespace

int main(int argc, char* argv[]) {
  WorkerDatabase::prepareEngines();
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QStringList engines = option(args, QStringLiteral("--engines"), QStringLiteral("sqlite,postgresql")).split(u',');
  const QStringList sizes = option(args, QStringLiteral("--sizes"), QStringLiteral("1m,10m")).split(u',');
  const int rounds = option(args, QStringLiteral("--rounds"), QStringLiteral("3")).toInt();

  std::map<QString, std::map<QString, Figures>> all;
  std::printf(
      "| engine | consumption rows | answer rows | bare filtered SUM (ms) | GetCurvaQtde end to end (ms) | ratio | server CPU "
      "per curve (ms) | server peak memory (MB) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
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

      AppServerProcess server(profile, {.deadlineMs = 3600 * 1000});
      server.start();
      TNetConnection link;
      link.setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
      link.setHost(QStringLiteral("127.0.0.1"));
      link.setPort(server.port());
      link.setDeadlineMs(3600 * 1000);
      TClientDataSet cdsCurvaQtde;
      addCurveFields(cdsCurvaQtde);

      // One of each first, so both start from a warm cache; then interleaved rounds.
      bareSum(db);
      Figures f;
      f.answerRows = curveEndToEnd(link, cdsCurvaQtde);
      std::vector<double> bare, endToEnd, serverCpu;
      for (int r = 0; r < rounds; ++r) {
        bare.push_back(BenchClock::msOf([&] { bareSum(db); }));
        const double cpuBefore = cpuMsOf(server.pid());
        endToEnd.push_back(BenchClock::msOf([&] { curveEndToEnd(link, cdsCurvaQtde); }));
        serverCpu.push_back(cpuMsOf(server.pid()) - cpuBefore);
      }
      f.bareMs = BenchClock::median(bare);
      f.endToEndMs = BenchClock::median(endToEnd);
      f.serverCpuMs = BenchClock::median(serverCpu);
      all[name][sizeName] = f;
      std::printf("| %s | %lld | %d | %.0f | %.0f | %.2f | %.0f | %.0f |\n", qPrintable(DatabaseProfile::engineName(engine)),
                  static_cast<long long>(consumptionRows), f.answerRows, f.bareMs, f.endToEndMs, f.endToEndMs / f.bareMs,
                  f.serverCpuMs, BenchClock::peakMegabytes(server.pid()));
      std::fflush(stdout);
      server.stop();
      if (args.contains(QStringLiteral("--check"))) {
        ConsumptionQuery::ScanOptions plain;
        plain.parallel = false;
        const QStringList oneStatement = sortedTotals(ConsumptionQuery::totals(db, benchFilter(), plain));
        const QStringList served = sortedTotals(ConsumptionQuery::totals(db, benchFilter()));
        std::fprintf(stderr, "check %s %s: %s (%lld groups)\n", qPrintable(name), qPrintable(sizeName),
                     oneStatement == served ? "the same totals both ways" : "THE TOTALS DIFFER",
                     static_cast<long long>(served.size()));
        if (oneStatement != served) return 1;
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
