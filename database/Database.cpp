/*
 * Opens, copies and closes named Qt SQL connections to a SQLite, Firebird or PostgreSQL database
 * described by a DatabaseProfile. An open checks the profile, drops an old connection of the same
 * name, checks or makes an embedded file, configures and opens the driver, and then lets afterOpen
 * prepare the session and look at the schema. Errors found here or reported by the driver become a
 * DatabaseError with one text for the log and one in Portuguese for the user. A connection that
 * fails on the way is taken out of Qt's registry before the error goes on.
 */
#include "Database.h"

#include "FirebirdAdmin.h"
#include "Schema.h"
#include "SqliteFunctions.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The keys of the [Database] settings group a person has to change after a failure, named in
// the message so that it says what to do and not only what went wrong.
namespace Setting {
const QString kFile = QStringLiteral("[Database] File");
const QString kServer = QStringLiteral("[Database] Host e Port");
const QString kPostgresTarget = QStringLiteral("[Database] Host e Name");
const QString kName = QStringLiteral("[Database] Name");
const QString kAccount = QStringLiteral("[Database] User e PasswordEnv");
}  // namespace Setting

// Builds both texts from profile.describe(), which leaves the password out. A non-empty setting
// adds the key to correct to both of them; callers omit it when no setting is known to be the
// cause.
[[noreturn]] void fail(const DatabaseProfile& profile, const QString& logReason, const QString& userReason,
                       const QString& setting = {}) {
  const QString where = profile.describe();
  QString logText = QStringLiteral("cannot open database %1: %2").arg(where, logReason);
  QString userText = QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(where, userReason);
  if (!setting.isEmpty()) {
    logText += QStringLiteral(" (setting %1)").arg(setting);
    // The reasons written here end with a full stop but a driver's text may not; without this the
    // advice would run into the reason.
    if (!userText.endsWith(u'.')) userText += u'.';
    userText += QStringLiteral(" Corrija a configuração %1.").arg(setting);
  }
  throw DatabaseError(logText, userText);
}

// Which setting a driver's refusal points at, from the engines' own wording (their codes differ
// between the drivers and are not always set).
QString settingBehind(const DatabaseProfile& profile, const QString& reason) {
  const auto says = [&](const char* text) { return reason.contains(QLatin1StringView(text), Qt::CaseInsensitive); };
  // The first match wins, so a text that speaks of both a refused login and a failed connection is
  // put down to the account.
  if (says("password authentication failed") || says("no password supplied") || says("user name and password") ||
      says("authentication"))
    return Setting::kAccount;
  // PostgreSQL reports a missing database as: database "x" does not exist. Both parts are required
  // because it says "does not exist" of roles and tables as well.
  if (profile.engine == DatabaseProfile::Engine::PostgreSQL && says("database \"") && says("does not exist"))
    return Setting::kName;
  if (says("could not connect") || says("connection refused") || says("could not translate host name") ||
      says("timeout expired") || says("unable to complete network request") || says("failed to establish a connection"))
    return Setting::kServer;
  if (profile.engine == DatabaseProfile::Engine::Firebird && (says("I/O error") || says("No such file"))) return Setting::kFile;
  // An empty result makes fail() leave out the advice about a setting.
  return {};
}

[[noreturn]] void failDriver(const DatabaseProfile& profile, const QSqlError& error) {
  QString reason = error.text().trimmed();
  // The reason goes to the log and to the user, so the password is masked first. The guard
  // matters: replacing an empty string would insert the asterisks between all the characters of
  // the text.
  if (!profile.password.isEmpty()) reason.replace(profile.password, QStringLiteral("***"));
  if (reason.isEmpty()) reason = QStringLiteral("unknown driver error");
  // SQLITE_BUSY: another connection writes; the user is told so, not SQLite's English.
  if (profile.engine == DatabaseProfile::Engine::SQLite && error.nativeErrorCode() == u"5")
    fail(profile, reason,
         QStringLiteral("o banco de dados está bloqueado por uma gravação em andamento em outra conexão. "
                        "Tente novamente quando ela terminar."));
  fail(profile, reason, reason, settingBehind(profile, reason));
}

// Refuses a profile without a target. openConnection calls this before it closes anything, so an
// incomplete profile leaves an existing connection of that name open. Firebird needs the file in
// server mode too, since the server is told which file to open.
void checkProfile(const DatabaseProfile& profile) {
  switch (profile.engine) {
    case DatabaseProfile::Engine::SQLite:
    case DatabaseProfile::Engine::Firebird:
      if (profile.file.isEmpty())
        fail(profile, QStringLiteral("no database file configured"), QStringLiteral("nenhum arquivo foi configurado."),
             Setting::kFile);
      break;
    case DatabaseProfile::Engine::PostgreSQL:
      if (profile.host.isEmpty() || profile.name.isEmpty())
        fail(profile, QStringLiteral("host and database name must both be configured"),
             QStringLiteral("o servidor e o nome do banco devem ser configurados."), Setting::kPostgresTarget);
      break;
  }
}

// Embedded files are checked before the driver sees them: SQLite would otherwise create an empty
// database for a mistyped path, and Firebird's own message does not say what is wrong.
void prepareEmbeddedFile(const DatabaseProfile& profile) {
  const QFileInfo file(profile.file);
  if (file.exists()) {
    if (!file.isFile())
      fail(profile, QStringLiteral("not a file"), QStringLiteral("o caminho não é um arquivo."), Setting::kFile);
    // An existing file is left as it is; whether it really holds a database shows only once the
    // connection is open.
    return;
  }
  if (!profile.createIfMissing)
    fail(profile, QStringLiteral("the file does not exist"), QStringLiteral("o arquivo não existe."), Setting::kFile);
  // mkpath also succeeds when the folder is already there.
  if (!QDir().mkpath(file.absolutePath()))
    fail(profile, QStringLiteral("cannot create folder %1").arg(file.absolutePath()),
         QStringLiteral("não foi possível criar a pasta %1.").arg(file.absolutePath()), Setting::kFile);
  // SQLite creates the missing file itself when the connection opens, so the folder is enough for
  // it. A Firebird database has to exist before the driver can connect.
  if (profile.engine == DatabaseProfile::Engine::Firebird) FirebirdAdmin::createDatabase(profile);
}

// Must run before db.open(), because Qt applies the names, port and connect options only while
// opening.
void configure(QSqlDatabase& db, const DatabaseProfile& profile) {
  db.setUserName(profile.user);
  db.setPassword(profile.password);
  switch (profile.engine) {
    case DatabaseProfile::Engine::SQLite:
      db.setDatabaseName(profile.file);
      // Readers in the application server's threads wait for a writer instead of failing at once.
      db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(profile.lockWaitMs));
      break;
    case DatabaseProfile::Engine::Firebird:
      db.setDatabaseName(profile.file);
      // No host means the embedded engine, and a port of 0 leaves the choice to the driver.
      if (!profile.host.isEmpty()) db.setHostName(profile.host);
      if (profile.port > 0) db.setPort(profile.port);
      // Sets the character set of the connection, matching the UTF8 default that
      // FirebirdAdmin::createDatabase gives a new database.
      db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
      break;
    case DatabaseProfile::Engine::PostgreSQL:
      db.setHostName(profile.host);
      if (profile.port > 0) db.setPort(profile.port);
      db.setDatabaseName(profile.name);
      // Limits the wait for a server that does not answer to five seconds, where libpq would
      // otherwise wait with no limit of its own.
      db.setConnectOptions(QStringLiteral("connect_timeout=5"));
      break;
  }
}

void execOrFail(QSqlDatabase& db, const DatabaseProfile& profile, const QString& sql) {
  QSqlQuery q(db);
  if (!q.exec(sql)) failDriver(profile, q.lastError());
}

// The names of the file's tables. A file that is not an SQLite database opens without complaint;
// this first read tells, and the names serve the schema check without a second read.
QStringList sqliteTablesOrFail(QSqlDatabase& db, const DatabaseProfile& profile) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) failDriver(profile, q.lastError());
  QStringList tables;
  while (q.next()) tables.push_back(q.value(0).toString());
  return tables;
}

// Shared by new and cloned connections. SQLite's table list is read even when checkSchema is
// false, because that read is what exposes a file that is no database; the other engines are asked
// only when the schema matters.
void afterOpen(QSqlDatabase& db, const DatabaseProfile& profile, bool checkSchema) {
  bool schemaPresent = false;
  if (profile.engine == DatabaseProfile::Engine::SQLite) {
    schemaPresent = Schema::existsAmong(sqliteTablesOrFail(db, profile));
    // SQLite keeps this switch per connection and normally starts with it off, in which case the
    // foreign keys declared in the tables would not be enforced.
    execOrFail(db, profile, QStringLiteral("PRAGMA foreign_keys = ON"));
    // Functions added to SQLite belong to a single connection, so each new one has to register
    // them again.
    if (!SqliteFunctions::registerAll(db))
      fail(profile, QStringLiteral("cannot register the SQL function NVL"),
           QStringLiteral("não foi possível registrar a função NVL."));
  } else if (checkSchema) {
    schemaPresent = Schema::exists(db);
  }
  if (!checkSchema || schemaPresent) return;
  if (!profile.createIfMissing)
    fail(profile, QStringLiteral("the company schema is missing (table FILIAL, PRODUTO, ...)"),
         QStringLiteral("o banco não contém as tabelas da empresa (FILIAL, PRODUTO, ...)."),
         profile.engine == DatabaseProfile::Engine::PostgreSQL ? Setting::kName : Setting::kFile);
  // Reached when at least one company table is absent. With only some of them present, the plain
  // CREATE TABLE of an existing one fails and ends the open with a DatabaseError.
  Schema::create(db);
}

QSqlDatabase openConnection(const DatabaseProfile& profile, const QString& connectionName, bool checkSchema) {
  checkProfile(profile);
  Database::close(connectionName);
  // Has to come before prepareEmbeddedFile, which may start isql-fb, and before the driver loads
  // the engine: both take the FIREBIRD variable from this process.
  if (profile.engine == DatabaseProfile::Engine::Firebird && profile.isEmbedded()) FirebirdAdmin::useSharedEmbeddedMode();
  if (profile.isEmbedded()) prepareEmbeddedFile(profile);
  // Asked before addDatabase, so that the message can name the absent driver and no unusable
  // connection is registered.
  if (!QSqlDatabase::isDriverAvailable(profile.qtDriver()))
    fail(profile, QStringLiteral("Qt SQL driver %1 is not installed").arg(profile.qtDriver()),
         QStringLiteral("o driver %1 do Qt não está instalado.").arg(profile.qtDriver()));
  QSqlDatabase db = QSqlDatabase::addDatabase(profile.qtDriver(), connectionName);
  configure(db, profile);
  try {
    if (!db.open()) failDriver(profile, db.lastError());
    afterOpen(db, profile, checkSchema);
  } catch (...) {
    // Qt wants no handle left when a connection is removed, so this one is emptied before close()
    // takes the name out of the registry.
    db = QSqlDatabase();
    Database::close(connectionName);
    throw;
  }
  return db;
}

}  // namespace

QSqlDatabase Database::open(const DatabaseProfile& profile, const QString& connectionName) {
  return openConnection(profile, connectionName, true);
}

QSqlDatabase Database::openWithoutSchema(const DatabaseProfile& profile, const QString& connectionName) {
  return openConnection(profile, connectionName, false);
}

QSqlDatabase Database::openAnother(const QString& existingConnection, const QString& connectionName) {
  Database::close(connectionName);
  // This overload reads the other connection's settings under the registry's lock, from any thread.
  QSqlDatabase db = QSqlDatabase::cloneDatabase(existingConnection, connectionName);
  // The clone already carries its own settings, connect options included. This profile only tells
  // afterOpen the engine and gives the error texts a location and a password to mask.
  DatabaseProfile profile;
  profile.engine = engine(db);
  // Qt keeps one database name, which is a path for SQLite and Firebird and a plain name for
  // PostgreSQL. Filling both fields lets describe() pick the one it needs.
  profile.file = profile.name = db.databaseName();
  profile.host = db.hostName();
  profile.port = db.port();
  profile.user = db.userName();
  profile.password = db.password();
  try {
    if (!db.isValid())
      fail(profile, QStringLiteral("no connection named %1").arg(existingConnection), QStringLiteral("a conexão não existe."));
    if (!db.open()) failDriver(profile, db.lastError());
    // Skips the schema check, but a SQLite clone still gets its foreign key switch and NVL.
    afterOpen(db, profile, false);
  } catch (...) {
    db = QSqlDatabase();
    Database::close(connectionName);
    throw;
  }
  return db;
}

void Database::close(const QString& connectionName) {
  if (!QSqlDatabase::contains(connectionName)) return;
  {
    // The block ends this handle's life before removeDatabase, which warns about connections still
    // in use. Passing false keeps database() from opening a closed connection just to close it.
    QSqlDatabase db = QSqlDatabase::database(connectionName, false);
    db.close();
  }
  QSqlDatabase::removeDatabase(connectionName);
}

SqlDialect Database::dialect(const QSqlDatabase& db) { return dialectOf(engine(db)); }

SqlDialect Database::dialectOf(DatabaseProfile::Engine engine) {
  switch (engine) {
    case DatabaseProfile::Engine::SQLite: return SqlDialect::SQLite;
    case DatabaseProfile::Engine::Firebird: return SqlDialect::InterBase;
    case DatabaseProfile::Engine::PostgreSQL: return SqlDialect::PostgreSQL;
  }
  return SqlDialect::SQLite;
}

// The reverse of DatabaseProfile::qtDriver(). Any other driver name, also the empty one of an
// invalid connection, counts as SQLite.
DatabaseProfile::Engine Database::engine(const QSqlDatabase& db) {
  const QString driver = db.driverName();
  if (driver == u"QIBASE") return DatabaseProfile::Engine::Firebird;
  if (driver == u"QPSQL") return DatabaseProfile::Engine::PostgreSQL;
  return DatabaseProfile::Engine::SQLite;
}
