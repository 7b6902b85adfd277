/*
 * Makes a database for one test, fills it as asked and removes it when its owner goes. create
 * checks the environment, builds a profile for the engine, opens a named connection and loads the
 * content; the destructor undoes this in reverse, also when create throws halfway. The suffix
 * drawn once per database ties together its connection names and its server-side name. PostgreSQL
 * needs a second, administrative connection that outlives the main one, because a database cannot
 * be dropped from a session inside it.
 */
#include "TestDatabases.h"

#include "Database.h"
#include "DatabaseError.h"
#include "FirebirdAdmin.h"
#include "Schema.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>

namespace {

QAtomicInteger<int> counter;

// The process id separates test programs running at the same time, the counter separates calls
// within one, and the random part covers a process id that comes round again. The third call in
// process 4242 gives 4242_2_ and a number below 1073741824. Relaxed order is enough, as only the
// increment itself must be atomic.
QString uniqueSuffix() {
  return QStringLiteral("%1_%2_%3")
      .arg(QCoreApplication::applicationPid())
      .arg(counter.fetchAndAddRelaxed(1))
      .arg(QRandomGenerator::global()->bounded(1u << 30));
}

// The embedded Firebird engine does not check passwords, but CREATE DATABASE and the driver
// want one; a random one keeps any literal out of the code.
QString throwawayPassword() { return QString::number(QRandomGenerator::global()->generate64(), 36); }

// An unset or non-numeric port reads as 0. create has checked host, port and user through
// unavailableReason before it gets here; madeBefore has not. The database named here is the one
// the administrative connection enters, "postgres" unless set otherwise.
DatabaseProfile postgresServer() {
  DatabaseProfile p;
  p.engine = DatabaseProfile::Engine::PostgreSQL;
  p.host = qEnvironmentVariable("ERP_TEST_PG_HOST");
  p.port = qEnvironmentVariableIntValue("ERP_TEST_PG_PORT");
  p.user = qEnvironmentVariable("ERP_TEST_PG_USER");
  p.password = qEnvironmentVariable("ERP_TEST_PG_PASSWORD");
  p.name = qEnvironmentVariable("ERP_TEST_PG_DATABASE", QStringLiteral("postgres"));
  return p;
}

// ERP_TEST_FIREBIRD_SERVER=1 (set by the test entries that run the Firebird cases again) puts
// Firebird databases on the throwaway server of scripts/fb-test-server.sh instead of the
// embedded engine.
bool firebirdOnServer() { return qEnvironmentVariableIntValue("ERP_TEST_FIREBIRD_SERVER") == 1; }

DatabaseProfile firebirdServer() {
  DatabaseProfile p;
  p.engine = DatabaseProfile::Engine::Firebird;
  p.host = qEnvironmentVariable("ERP_TEST_FB_HOST");
  p.port = qEnvironmentVariableIntValue("ERP_TEST_FB_PORT");
  p.user = qEnvironmentVariable("ERP_TEST_FB_USER", QStringLiteral("SYSDBA"));
  p.password = qEnvironmentVariable("ERP_TEST_FB_PASSWORD");
  return p;
}

// The connection must already be open: the false keeps QSqlDatabase::database from opening it. The
// exception quotes the whole statement beside the engine's message.
void execAdmin(const QString& connection, const QString& sql) {
  QSqlDatabase admin = QSqlDatabase::database(connection, false);
  QSqlQuery q(admin);
  if (!q.exec(sql))
    throw DatabaseError(QStringLiteral("test cluster statement failed: %1 [%2]").arg(q.lastError().text(), sql),
                        q.lastError().text());
}

}  // namespace

std::vector<TestDatabases::Engine> TestDatabases::allEngines() { return {Engine::SQLite, Engine::Firebird, Engine::PostgreSQL}; }

QString TestDatabases::engineLabel(Engine engine) { return DatabaseProfile::engineName(engine); }

// Looks for the driver first, then for what the engine needs around it. For the servers it reads
// variables only and connects to nothing, so create can still throw after an empty answer.
QString TestDatabases::unavailableReason(Engine engine) {
  DatabaseProfile probe;
  probe.engine = engine;
  if (!QSqlDatabase::isDriverAvailable(probe.qtDriver()))
    return QStringLiteral("Qt SQL driver %1 is not installed").arg(probe.qtDriver());
  switch (engine) {
    case Engine::SQLite: return {};
    case Engine::Firebird:
      // A non-empty ERP_ISQL_FB settles this without a look at the path it holds; the search
      // through PATH happens only when it is empty.
      if (qEnvironmentVariableIsEmpty("ERP_ISQL_FB") && QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty())
        return QStringLiteral("isql-fb not found: install firebird3.0-utils and firebird3.0-server-core");
      if (firebirdOnServer() &&
          (qEnvironmentVariableIsEmpty("ERP_TEST_FB_HOST") || qEnvironmentVariableIsEmpty("ERP_TEST_FB_DIR")))
        return QStringLiteral(
            "Firebird test server not running: ERP_TEST_FB_HOST/PORT/PASSWORD/DIR are not set "
            "(eval \"$(scripts/fb-test-server.sh start)\")");
      return {};
    case Engine::PostgreSQL:
      if (qEnvironmentVariableIsEmpty("ERP_TEST_PG_HOST") || qEnvironmentVariableIsEmpty("ERP_TEST_PG_PORT") ||
          qEnvironmentVariableIsEmpty("ERP_TEST_PG_USER"))
        return QStringLiteral(
            "PostgreSQL test cluster not running: ERP_TEST_PG_HOST/PORT/USER are not set "
            "(eval \"$(scripts/pg-test-cluster.sh start)\")");
      return {};
  }
  return {};
}

// Only fills in a profile: nothing is opened or checked for existence. The Firebird case takes the
// text as a file and does not consult ERP_TEST_FIREBIRD_SERVER.
DatabaseProfile TestDatabases::madeBefore(Engine engine, const QString& fileOrName) {
  if (engine == Engine::PostgreSQL) {
    DatabaseProfile p = postgresServer();
    p.name = fileOrName;
    return p;
  }
  DatabaseProfile p;
  p.engine = engine;
  p.file = fileOrName;
  return p;
}

std::unique_ptr<TestDatabases::TestDatabase> TestDatabases::TestDatabase::create(Engine engine, const Content& content) {
  const QString reason = unavailableReason(engine);
  if (!reason.isEmpty()) throw DatabaseError(reason, reason);

  // From here on a throw destroys t and so runs the destructor. Each name it cleans up by is
  // therefore stored before the step that creates the thing.
  std::unique_ptr<TestDatabase> t(new TestDatabase);
  const QString suffix = uniqueSuffix();
  t->connectionName_ = QStringLiteral("erptest_%1").arg(suffix);
  t->profile_.engine = engine;
  switch (engine) {
    case Engine::SQLite:
    case Engine::Firebird:
      t->folder_ = std::make_unique<QTemporaryDir>();
      if (!t->folder_->isValid()) throw DatabaseError(QStringLiteral("cannot create a temporary folder"), QString());
      t->profile_.file =
          t->folder_->filePath(engine == Engine::SQLite ? QStringLiteral("empresa.sqlite") : QStringLiteral("empresa.fdb"));
      if (engine == Engine::Firebird) {
        t->profile_.user = QStringLiteral("SYSDBA");
        t->profile_.password = throwawayPassword();
      }
      t->profile_.createIfMissing = true;
      if (engine == Engine::Firebird && firebirdOnServer()) {
        // The server creates and opens the file in the one folder it allows.
        const QString file = QDir(qEnvironmentVariable("ERP_TEST_FB_DIR")).filePath(QStringLiteral("empresa_%1.fdb").arg(suffix));
        // This replaces the whole profile, with the user, password and createIfMissing set above,
        // so the file has to be assigned after it.
        t->profile_ = firebirdServer();
        t->profile_.file = file;
        // Set before createDatabase, so that a file left by a failed creation is removed too.
        t->serverFile_ = file;
        FirebirdAdmin::createDatabase(t->profile_);
      }
      break;
    case Engine::PostgreSQL: {
      const DatabaseProfile server = postgresServer();
      t->postgresAdminConnection_ = QStringLiteral("erptest_admin_%1").arg(suffix);
      Database::openWithoutSchema(server, t->postgresAdminConnection_);
      t->profile_ = server;
      // Digits and underscores only, so the name needs no quoting.
      t->profile_.name = QStringLiteral("erp_t_%1").arg(suffix);
      // template0 lets the new database have UTF8 even where template1 uses another encoding.
      execAdmin(t->postgresAdminConnection_,
                QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8'").arg(t->profile_.name));
      break;
    }
  }
  // Demo data takes precedence over withSchema: Schema::create is not called in that case, so load
  // starts from a database without tables.
  QSqlDatabase db = Database::openWithoutSchema(t->profile_, t->connectionName_);
  if (content.withDemoData)
    DemoData::load(db, content.seed, content.size);
  else if (content.withSchema)
    Schema::create(db);
  return t;
}

// The main connection closes first, since an open one would hold the database. IF EXISTS covers a
// CREATE that failed, and FORCE ends sessions still connected, such as one from openConnection. A
// failed exec returns false and throws nothing. folder_ is destroyed after this body, so a local
// file is deleted once its connection is closed.
TestDatabases::TestDatabase::~TestDatabase() {
  Database::close(connectionName_);
  if (!postgresAdminConnection_.isEmpty()) {
    QSqlQuery(QSqlDatabase::database(postgresAdminConnection_, false))
        .exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(profile_.name));
    Database::close(postgresAdminConnection_);
  }
  // The test server runs as the same user; its file goes once no connection of this process holds it.
  if (!serverFile_.isEmpty()) QFile::remove(serverFile_);
}

// Qt ties a connection to the thread that created it; other threads need openConnection.
QSqlDatabase TestDatabases::TestDatabase::db() const { return QSqlDatabase::database(connectionName_, false); }

// Call it in the thread that will use the connection, with a name not yet taken. The name is not
// recorded here, so the destructor leaves closing it to the caller.
QSqlDatabase TestDatabases::TestDatabase::openConnection(const QString& name) const {
  DatabaseProfile p = profile_;
  p.createIfMissing = false;
  return Database::open(p, name);
}

// Holds all rows of one table in memory at a time. Equal rows stay separate entries, so a lost
// duplicate changes the digest.
QByteArray TestDatabases::contentDigest(const QSqlDatabase& db) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const QString& table : Schema::tableNames()) {
    QSqlQuery q(db);
    // Table names come from the schema itself; the rows are sorted here, the same on every engine.
    if (!q.exec(QStringLiteral("SELECT * FROM %1").arg(table)))
      throw DatabaseError(QStringLiteral("cannot read %1: %2").arg(table, q.lastError().text()), q.lastError().text());
    QStringList rows;
    while (q.next()) {
      QStringList values;
      for (int i = 0; i < q.record().count(); ++i) values << q.value(i).toString();
      // The separator keeps column borders visible: "ab", "c" and "a", "bc" would otherwise join
      // to the same text.
      rows << values.join(QChar(0x1f));
    }
    rows.sort();
    hash.addData(table.toUtf8());
    // Name and row count mark where each table starts; an empty table still contributes its name
    // and "0".
    hash.addData(QByteArray::number(rows.size()));
    for (const QString& r : rows) hash.addData(r.toUtf8());
  }
  return hash.result().toHex();
}
