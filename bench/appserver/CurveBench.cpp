// GetCurvaQtde end to end (the call through the link, the server's query and ABC computation,
// the transfer, the load into cdsCurvaQtde) against the same engine's bare SUM over the same
// rows with the same joins and filters, run in process in the same run, on the demo company
// of 1 and 10 million consumption rows:
//   bench-appserver-curve [--engines sqlite,postgresql] [--sizes 1m,10m] [--rounds 3]
#include "AppServerProcess.h"
#include "BenchClock.h"
#include "CheckResultServ.h"
#include "Database.h"
#include "CurveFields.h"
#include "TClientDataSet.h"
#include "TField.h"
#include "TNetConnection.h"
#include "TestDatabases.h"
#include "WorkerDatabase.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>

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
       NetArg::value(OleVariant::date(DateTimeConv::fromDate(kCompletionTo))), NetArg::value(OleVariant(QStringLiteral("0001")))});
  cdsCurvaQtde.setData(Consiste::CheckResultServ(answer, false, 0));
  return cdsCurvaQtde.RecordCount();
}

QString option(const QStringList& args, const QString& name, const QString& fallback) {
  const qsizetype at = args.indexOf(name);
  return at >= 0 && at + 1 < args.size() ? args.at(at + 1) : fallback;
}

struct Figures {
  double bareMs = 0, endToEndMs = 0;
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
  std::printf("| engine | consumption rows | answer rows | bare filtered SUM (ms) | GetCurvaQtde end to end (ms) | ratio (goal <= 1.3) |\n");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  for (const QString& name : engines) {
    Engine engine;
    if (!DatabaseProfile::parseEngine(name, &engine)) qFatal("unknown engine %s", qPrintable(name));
    const QString unavailable = TestDatabases::unavailableReason(engine);
    if (!unavailable.isEmpty()) {
      std::printf("| %s | skipped: %s |\n", qPrintable(name), qPrintable(unavailable));
      continue;
    }
    for (const QString& sizeName : sizes) {
      const std::optional<DemoData::Size> size = DemoData::namedSize(sizeName);
      if (!size) qFatal("unknown size %s", qPrintable(sizeName));
      std::fprintf(stderr, "creating the %s demo company on %s ...\n", qPrintable(sizeName), qPrintable(name));
      auto database = TestDatabases::TestDatabase::create(engine, {.size = *size});
      QSqlDatabase db = database->db();
      // The baseline runs with the session settings of the server's connections.
      WorkerDatabase::configureSession(db, 3600 * 1000);

      AppServerProcess server(database->profile(), {.deadlineMs = 3600 * 1000});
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
      std::vector<double> bare, endToEnd;
      for (int r = 0; r < rounds; ++r) {
        bare.push_back(BenchClock::msOf([&] { bareSum(db); }));
        endToEnd.push_back(BenchClock::msOf([&] { curveEndToEnd(link, cdsCurvaQtde); }));
      }
      f.bareMs = BenchClock::median(bare);
      f.endToEndMs = BenchClock::median(endToEnd);
      all[name][sizeName] = f;
      std::printf("| %s | %lld | %d | %.0f | %.0f | %.2f |\n", qPrintable(DatabaseProfile::engineName(engine)),
                  static_cast<long long>(size->consumptions), f.answerRows, f.bareMs, f.endToEndMs, f.endToEndMs / f.bareMs);
      std::fflush(stdout);
      server.stop();
    }
  }
  if (sizes.contains(QStringLiteral("1m")) && sizes.contains(QStringLiteral("10m"))) {
    std::printf("\n| engine | end to end 1M (ms) | end to end 10M (ms) | 10M / 1M (goal <= 11) |\n|---|---:|---:|---:|\n");
    for (const auto& [engine, bySize] : all) {
      if (!bySize.count(QStringLiteral("1m")) || !bySize.count(QStringLiteral("10m"))) continue;
      const double small = bySize.at(QStringLiteral("1m")).endToEndMs, large = bySize.at(QStringLiteral("10m")).endToEndMs;
      std::printf("| %s | %.0f | %.0f | %.2f |\n", qPrintable(engine), small, large, large / small);
    }
  }
  return 0;
}
