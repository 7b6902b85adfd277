// Generator load rate against the engine's own bulk load of the same rows, in the same run:
// SQLite's CLI .import of CSV files and PostgreSQL's COPY from the same files through psql.
// Both load into the same empty tables (secondary indexes come after a load either way).
//   bench-database-load [--size 1m] [--rounds 3]
#include "BenchSupport.h"
#include "BulkLoader.h"
#include "CsvExport.h"
#include "Database.h"
#include "DemoData.h"
#include "Schema.h"
#include "TestDatabases.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>

using BenchSupport::median;
using BenchSupport::secondsOf;
using TestDatabases::Engine;

namespace {

// One seed for the CSV files, the row count and the timed loads, so that at equal size they all
// hold the same rows.
constexpr std::uint64_t kSeed = 1;

// Drops the cells and counts the rows, so timing a generate() into it gives the cost of generation
// with no database in it.
struct CountingSink final : RowSink {
  void beginTable(const QString&, const QStringList&) override {}
  void row(const Cell*, int) override { ++rows; }
  void endTable() override {}
  std::int64_t rows = 0;
};

std::unique_ptr<TestDatabases::TestDatabase> emptyTables(Engine engine) {
  auto t = TestDatabases::TestDatabase::create(engine, {.withDemoData = false, .withSchema = false});
  QSqlDatabase db = t->db();
  Schema::createTables(db);
  return t;
}

// Making the database and its tables stays outside the timer. Generation is inside it, since the
// rows are produced while run() takes them in, whereas the engines' own loads read files written
// beforehand.
double generatorLoad(Engine engine, const DemoData::Size& size) {
  auto t = emptyTables(engine);
  QSqlDatabase db = t->db();
  return secondsOf([&] { BulkLoader::run(db, [&](RowSink& sink) { DemoData::generate(kSeed, size, sink); }); });
}

double sqliteImport(const CsvExport& csv) {
  auto t = emptyTables(Engine::SQLite);
  const QString file = t->profile().file;
  // The path is taken first, then our connection closes, so that the sqlite3 process works on the
  // file without it.
  Database::close(t->connectionName());
  // One transaction spans the imports of all tables, instead of one commit per table.
  QByteArray script = "BEGIN;\n";
  for (const QString& table : Schema::tableNames())
    script += QStringLiteral(".import --csv '%1' %2\n").arg(csv.fileOf(table), table).toUtf8();
  script += "COMMIT;\n";
  return secondsOf([&] { BenchSupport::runTool(QStringLiteral("sqlite3"), {file}, script); });
}

// \copy is psql's own command: the client reads the files and sends them over the connection, so
// the server needs no access to the folder.
double postgresCopy(const CsvExport& csv) {
  auto t = emptyTables(Engine::PostgreSQL);
  const DatabaseProfile& p = t->profile();
  QByteArray script;
  for (const QString& table : Schema::tableNames())
    script += QStringLiteral("\\copy %1 FROM '%2' WITH (FORMAT csv)\n").arg(table, csv.fileOf(table)).toUtf8();
  // -X keeps a user's psqlrc from changing the run, and ON_ERROR_STOP ends the script at the first
  // failed \copy instead of going on to the next table.
  const QStringList args{QStringLiteral("-X"),
                         QStringLiteral("-q"),
                         QStringLiteral("-1"),
                         QStringLiteral("-v"),
                         QStringLiteral("ON_ERROR_STOP=1"),
                         QStringLiteral("-h"),
                         p.host,
                         QStringLiteral("-p"),
                         QString::number(p.port),
                         QStringLiteral("-U"),
                         p.user,
                         QStringLiteral("-d"),
                         p.name};
  return secondsOf(
      [&] { BenchSupport::runTool(QStringLiteral("psql"), args, script, {QStringLiteral("PGPASSWORD=") + p.password}); });
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const QString sizeName =
      args.contains(QStringLiteral("--size")) ? args.value(args.indexOf(QStringLiteral("--size")) + 1) : QStringLiteral("1m");
  const int rounds =
      args.contains(QStringLiteral("--rounds")) ? args.value(args.indexOf(QStringLiteral("--rounds")) + 1).toInt() : 3;
  const auto size = DemoData::namedSize(sizeName);
  if (!size) qFatal("unknown size %s", qPrintable(sizeName));

  // The folder is deleted when this object goes, so it must outlive the imports below. The files
  // are written once, untimed, and read again in each round.
  QTemporaryDir folder;
  CsvExport csv{QDir(folder.path())};
  DemoData::generate(kSeed, *size, csv);
  CountingSink counter;
  const double generateOnly = secondsOf([&] { DemoData::generate(kSeed, *size, counter); });
  std::printf("size %s: %lld rows in all tables; generating them alone takes %.2f s\n\n", qPrintable(sizeName),
              static_cast<long long>(counter.rows), generateOnly);
  std::printf("| Engine | generator load (median s) | engine's own load (median s) | rows/s generator | ratio |\n");
  std::printf("|---|---|---|---|---|\n");
  for (const Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
    const QString reason = TestDatabases::unavailableReason(engine);
    if (!reason.isEmpty()) {
      std::printf("| %s | skipped: %s | | | |\n", qPrintable(TestDatabases::engineLabel(engine)), qPrintable(reason));
      continue;
    }
    std::vector<double> ours, theirs;
    // The two loads alternate, so a slow spell of the machine touches both.
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(generatorLoad(engine, *size));
      theirs.push_back(engine == Engine::SQLite ? sqliteImport(csv) : postgresCopy(csv));
    }
    // A ratio above 1 means the generator is slower: medians of 6 s and 4 s print 1.50, and
    // 3,000,000 rows in 6 s print 500000 rows/s.
    const double a = median(ours), b = median(theirs);
    std::printf("| %s | %.2f | %.2f (%s) | %.0f | %.2f |\n", qPrintable(TestDatabases::engineLabel(engine)), a, b,
                engine == Engine::SQLite ? "sqlite3 .import" : "psql \\copy", static_cast<double>(counter.rows) / a, a / b);
  }
  return 0;
}
