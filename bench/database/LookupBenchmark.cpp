// qryValidProd over a million products: the plan each engine uses (it must use an index) and the
// median lookup through TADOIBQuery against the same statement run in the engine's own CLI.
//   bench-database-lookup [--products 1000000] [--lookups 2000] [--engines sqlite,firebird,postgresql]
#include "BenchSupport.h"
#include "Database.h"
#include "DemoData.h"
#include "Random.h"
#include "ScreenQueries.h"
#include "TADOIBQuery.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSqlQuery>

#include <cstdio>

using BenchSupport::median;
using TestDatabases::Engine;

namespace {

// The statement with the values written in, as one types it into a CLI. The codes are the
// generator's own ("12.345.00678"), so writing them as literals is safe here.
QString literalStatement(Engine engine, const QString& code) {
  switch (engine) {
    case Engine::SQLite:  // the CLI has no NVL; COALESCE is SQLite's built-in equivalent
      return QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '%1' AND CDNVPRODUTO = COALESCE('3', CDNVPRODUTO);")
          .arg(code);
    // NVL is not built into PostgreSQL, so this statement counts on a function of that name in the
    // test database.
    case Engine::PostgreSQL:
      return QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '%1' AND CDNVPRODUTO = NVL('3', CDNVPRODUTO);")
          .arg(code);
    // PARAM is selected from like a table: it takes the literal and hands it back in its column
    // PARAM, which the WHERE clause compares with the product's columns.
    case Engine::Firebird:
      return QStringLiteral(
                 "SELECT NMPRODUTO FROM PRODUTO, PARAM('%1') ARVPROD, PARAM('3') NVPRODUTO WHERE CDARVPROD = "
                 "ARVPROD.PARAM AND CDNVPRODUTO = NVLSTR(NVPRODUTO.PARAM, CDNVPRODUTO);")
          .arg(code);
  }
  return {};
}

// What runTool needs to reach one test database. Passwords travel in the environment, not among
// the arguments, where a process list would show them.
struct Cli {
  QString program;
  QStringList arguments;
  QStringList environment;
  QByteArray prologue;
};

Cli cliFor(const TestDatabases::TestDatabase& t) {
  const DatabaseProfile& p = t.profile();
  switch (p.engine) {
    case Engine::SQLite: return {QStringLiteral("sqlite3"), {p.file}, {}, {}};
    case Engine::PostgreSQL:
      return {QStringLiteral("psql"),
              {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-h"), p.host, QStringLiteral("-p"),
               QString::number(p.port), QStringLiteral("-U"), p.user, QStringLiteral("-d"), p.name},
              {QStringLiteral("PGPASSWORD=") + p.password},
              {}};
    // The file is given without a host, and isql-fb takes its user and password from these two
    // variables.
    case Engine::Firebird:
      return {QStringLiteral("isql-fb"),
              {QStringLiteral("-q"), p.file},
              {QStringLiteral("ISC_USER=") + p.user, QStringLiteral("ISC_PASSWORD=") + p.password},
              {}};
  }
  return {};
}

// Asks the engine for the plan through its CLI, without running the lookup itself: EXPLAIN in its
// two forms, or PLANONLY in Firebird, which has to be set before the statement.
QString planOf(const TestDatabases::TestDatabase& t, const QString& code) {
  const Cli cli = cliFor(t);
  QByteArray script;
  switch (t.engine()) {
    case Engine::SQLite: script = "EXPLAIN QUERY PLAN " + literalStatement(t.engine(), code).toUtf8(); break;
    case Engine::PostgreSQL: script = "EXPLAIN " + literalStatement(t.engine(), code).toUtf8(); break;
    case Engine::Firebird: script = "SET PLANONLY ON;\n" + literalStatement(t.engine(), code).toUtf8(); break;
  }
  return QString::fromUtf8(BenchSupport::runTool(cli.program, cli.arguments, script + '\n', cli.environment)).trimmed();
}

// Seconds per statement in the CLI: a run with every lookup less a run with none, over the count.
double cliSecondsPerLookup(const TestDatabases::TestDatabase& t, const QStringList& codes) {
  const Cli cli = cliFor(t);
  QByteArray lookups, none;
  for (const QString& c : codes) lookups += literalStatement(t.engine(), c).toUtf8() + '\n';
  // This script holds one lookup, so the difference of the two runs cancels the start of the
  // process and leaves codes.size() - 1 statements. With 2000 codes, 2.10 s less 0.10 s is 2.00 s
  // over 1999, about 1000 µs each. At least two codes are needed, or the divisor is zero.
  none = literalStatement(t.engine(), codes.first()).toUtf8() + '\n';
  std::vector<double> per;
  for (int round = 0; round < 3; ++round) {
    const double all =
        BenchSupport::secondsOf([&] { BenchSupport::runTool(cli.program, cli.arguments, lookups, cli.environment); });
    const double one = BenchSupport::secondsOf([&] { BenchSupport::runTool(cli.program, cli.arguments, none, cli.environment); });
    per.push_back((all - one) / static_cast<double>(codes.size() - 1));
  }
  return median(per);
}

// Reads all last-level codes, then draws count of them with replacement, so a code can come up
// more than once. The table must hold at least one such product, since the draw takes a remainder
// by their number.
QStringList sampleCodes(const QSqlDatabase& db, int count) {
  QStringList all;
  QSqlQuery q(db);
  // The rows are read once from first to last, so the driver need not keep those already passed.
  q.setForwardOnly(true);
  q.exec(QStringLiteral("SELECT CDARVPROD FROM PRODUTO WHERE CDNVPRODUTO = '3'"));
  while (q.next()) all << q.value(0).toString();
  // A fixed seed repeats the same draws in each run and for each engine.
  Random random(42);
  QStringList picked;
  for (int i = 0; i < count; ++i)
    picked << all.at(static_cast<qsizetype>(random.next() % static_cast<std::uint64_t>(all.size())));
  return picked;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  // Gives the argument after the flag, or the fallback when the flag is absent. A flag in last
  // place gives an empty string, which the number conversions below turn into 0.
  auto option = [&](const char* name, const QString& fallback) {
    const qsizetype i = args.indexOf(QLatin1String(name));
    return i >= 0 ? args.value(i + 1) : fallback;
  };
  const qint64 products = option("--products", QStringLiteral("1000000")).toLongLong();
  const int lookups = option("--lookups", QStringLiteral("2000")).toInt();
  const QStringList engines = option("--engines", QStringLiteral("sqlite,firebird,postgresql")).split(u',');

  std::printf("qryValidProd over %lld last-level products, %d lookups of random existing codes\n\n",
              static_cast<long long>(products), lookups);
  QStringList plans;
  std::printf("| Engine | TADOIBQuery median (µs) | TADOIBQuery mean (µs) | CLI per statement (µs) | median ÷ CLI |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const QString& name : engines) {
    Engine engine;
    if (!DatabaseProfile::parseEngine(name, &engine)) qFatal("unknown engine %s", qPrintable(name));
    const QString reason = TestDatabases::unavailableReason(engine);
    if (!reason.isEmpty()) {
      std::printf("| %s | skipped: %s | | | |\n", qPrintable(TestDatabases::engineLabel(engine)), qPrintable(reason));
      continue;
    }
    auto t = TestDatabases::TestDatabase::create(engine, {.size = {3, products, 100, 0}});
    // The codes are drawn while the connection is still open, as the CLI steps that use them run
    // after it closes.
    const QStringList codes = sampleCodes(t->db(), lookups);
    // An embedded Firebird file admits one process at a time: the CLI runs while ours is closed.
    Database::close(t->connectionName());
    plans << QStringLiteral("%1:\n%2").arg(TestDatabases::engineLabel(engine), planOf(*t, codes.first()));
    const double cli = cliSecondsPerLookup(*t, codes);
    const QString connection = QStringLiteral("lookup-bench");
    // The CLI runs are over, so our process may open the database again, now under a connection
    // name of its own.
    t->openConnection(connection);
    auto q = ScreenQueries::qryValidProd(connection);
    std::vector<double> times;
    int found = 0;
    for (const QString& code : codes) {
      times.push_back(BenchSupport::secondsOf([&] {
        // The same query object serves all lookups: it is closed, given new values and opened
        // again, and the timer covers all of that.
        q->Close();
        q->ParamByName(QStringLiteral("P_CDARVPROD")).setAsString(code);
        q->ParamByName(QStringLiteral("CDNVPRODUTO")).setAsString(QStringLiteral("3"));
        q->Open();
        // Reading the name belongs to the timed lookup, as the CLI also has to fetch and print it.
        if (!q->IsEmpty() && !q->Query().FieldByName(QStringLiteral("NMPRODUTO")).AsString().isEmpty()) ++found;
      }));
    }
    // The query goes before its connection, because Qt expects no query to be using a connection
    // that is removed.
    q.reset();
    Database::close(connection);
    // The codes came from this very table, so a miss means the lookup is broken and its times
    // would be worthless.
    if (found != lookups) qFatal("%d of %d lookups found their product", found, lookups);
    double mean = 0;
    for (double s : times) mean += s;
    mean /= static_cast<double>(times.size());
    // Seconds become microseconds through 1e6, while the last column divides seconds by seconds: a
    // median of 60 µs against 40 µs in the CLI prints 1.50.
    std::printf("| %s | %.1f | %.1f | %.1f | %.2f |\n", qPrintable(TestDatabases::engineLabel(engine)), median(times) * 1e6,
                mean * 1e6, cli * 1e6, median(times) / cli);
  }
  // The plans span several lines, which a table row cannot hold, so they are gathered in the loop
  // and printed after the table.
  std::printf("\nPlans:\n\n```\n%s\n```\n", qPrintable(plans.join(QStringLiteral("\n\n"))));
  return 0;
}
