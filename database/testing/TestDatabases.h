#pragma once

#include "DatabaseProfile.h"
#include "DemoData.h"
#include "QtPrinters.h"

#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

// Fresh company databases for tests, one per engine: an SQLite file and an embedded Firebird
// file in a temporary folder, and a new database on the throwaway PostgreSQL cluster that
// scripts/pg-test-cluster.sh starts (found through ERP_TEST_PG_HOST/PORT/USER/PASSWORD).
// Each is dropped again when the object goes. With ERP_TEST_FIREBIRD_SERVER=1 the Firebird
// databases live on the throwaway Firebird server of scripts/fb-test-server.sh instead.
//
// Link the object library erpdbtesting together with erphost (or the erpdb objects).
namespace TestDatabases {

using Engine = DatabaseProfile::Engine;

std::vector<Engine> allEngines();
QString engineLabel(Engine engine);  // "SQLite", "Firebird", "PostgreSQL": usable in test names

// Why the engine cannot run here, or an empty text when it can.
QString unavailableReason(Engine engine);

// A company made before by erp-demodata, for the benchmarks that run on large ones: an SQLite or
// Firebird file, or the name of a database on the PostgreSQL cluster of ERP_TEST_PG_*.
DatabaseProfile madeBefore(Engine engine, const QString& fileOrName);

struct Content {
  bool withDemoData = true;  // false: the schema alone
  bool withSchema = true;    // with withDemoData false: false leaves the database without tables
  std::uint64_t seed = 1;
  DemoData::Size size = *DemoData::namedSize(QStringLiteral("tiny"));
};

class TestDatabase {
 public:
  // Throws DatabaseError when the engine is unavailable or the database cannot be made.
  static std::unique_ptr<TestDatabase> create(Engine engine, const Content& content = {});
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  Engine engine() const { return profile_.engine; }
  const DatabaseProfile& profile() const { return profile_; }
  const QString& connectionName() const { return connectionName_; }
  QSqlDatabase db() const;

  // Another connection to the same database, e.g. for a worker thread.
  QSqlDatabase openConnection(const QString& name) const;

 private:
  TestDatabase() = default;
  DatabaseProfile profile_;
  QString connectionName_;
  std::unique_ptr<QTemporaryDir> folder_;
  QString serverFile_;  // a Firebird database on the test server
  QString postgresAdminConnection_;
};

}  // namespace TestDatabases

// Skips the running GoogleTest case, with the reason in the output, when the engine is unavailable.
#define ERP_SKIP_UNLESS_ENGINE(engine)                                         \
  do {                                                                         \
    const QString erpSkipReason = TestDatabases::unavailableReason(engine);    \
    if (!erpSkipReason.isEmpty()) GTEST_SKIP() << erpSkipReason.toStdString(); \
  } while (false)

namespace TestDatabases {
// A digest of every row of every table of the company schema, in key order: equal digests
// before and after something ran mean it changed nothing.
QByteArray contentDigest(const QSqlDatabase& db);
}  // namespace TestDatabases
