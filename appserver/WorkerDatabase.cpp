#include "WorkerDatabase.h"

#include "Database.h"
#include "DatabaseError.h"
#include "StatementInterrupt.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

WorkerDatabase::WorkerDatabase(DatabaseProfile profile, QString connectionName, int deadlineMs)
    : profile_(std::move(profile)), connectionName_(std::move(connectionName)), deadlineMs_(deadlineMs) {
  // A writer's lock is waited for only so long that the call can still say so within its
  // deadline, the open included; a longer wait would end as a plain time-out that names no cause.
  profile_.lockWaitMs = std::max(1, deadlineMs * 3 / 4);
}

WorkerDatabase::~WorkerDatabase() { close(); }

void WorkerDatabase::close() {
  {
    std::lock_guard hold(interruptLock_);
    interruptOpenConnection_ = {};
  }
  // The statements first: a prepared statement outliving its connection would still point at it.
  statements_.reset();
  db_ = QSqlDatabase();
  Database::close(connectionName_);
}

void WorkerDatabase::prepareEngines() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

QSqlDatabase& WorkerDatabase::connection() {
  if (db_.isValid() && db_.isOpen()) {
    if (!sessionLost()) return db_;
    close();
  }
  // Taken before the open, so a file swapped in the meantime is noticed at the next call.
  openedFile_ = profile_.isEmbedded() ? identityOf(profile_.file) : std::nullopt;
  db_ = Database::open(profile_, connectionName_);
  // A file this open created is the one opened: without its identity the next call would take
  // it for a file swapped in, and open it again under a call whose deadline watches this one.
  if (profile_.isEmbedded() && !openedFile_) openedFile_ = identityOf(profile_.file);
  try {
    configureSession(db_, deadlineMs_);
  } catch (...) {
    close();
    throw;
  }
  statements_ = std::make_unique<StatementCache>(db_);
  {
    // Made once per open connection: PostgreSQL's cancel object costs an allocation and a copy
    // of the session's keys, too much for every call.
    std::lock_guard hold(interruptLock_);
    interruptOpenConnection_ = makeInterrupter();
  }
  return db_;
}

StatementCache& WorkerDatabase::statements() {
  // The connection was looked at where the call began (connection()); a second look at the file
  // within the same call would cost a path look-up for nothing.
  if (!statements_) connection();
  return *statements_;
}

void WorkerDatabase::configureSession(QSqlDatabase& db, int deadlineMs) {
  QSqlQuery q(db);
  bool ok = true;
  switch (Database::engine(db)) {
    case DatabaseProfile::Engine::PostgreSQL:
      // The deadline as the statement timeout; and memory enough to group the consumption of a
      // whole company in one pass, where the default spills to disk.
      ok = q.prepare(QStringLiteral("SELECT set_config('statement_timeout', ?, false), set_config('work_mem', ?, false)"));
      q.addBindValue(QString::number(deadlineMs));
      q.addBindValue(QStringLiteral("64MB"));
      ok = ok && q.exec();
      break;
    case DatabaseProfile::Engine::SQLite:
      // Never mapped into memory: the file may be copied over or truncated by someone else while
      // the server reads it, and a read through a mapping of a shortened file kills the process
      // (SIGBUS). Read through system calls, a changed file is an error that a reopen recovers.
      ok = q.exec(QStringLiteral("PRAGMA mmap_size = 0"));
      break;
    case DatabaseProfile::Engine::Firebird: break;
  }
  if (!ok) {
    const QString reason = q.lastError().text();
    const QString name = db.databaseName();
    throw DatabaseError(QStringLiteral("cannot set the session settings on %1: %2").arg(name, reason),
                        QStringLiteral("Não foi possível configurar a sessão do banco de dados da empresa."));
  }
}

void WorkerDatabase::reopen() {
  close();
  connection();
}

std::optional<WorkerDatabase::FileIdentity> WorkerDatabase::identityOf(const QString& file) {
  struct stat status {};
  if (::stat(QFile::encodeName(file).constData(), &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino)};
}

bool WorkerDatabase::sessionLost() const {
  if (profile_.isEmbedded()) return identityOf(profile_.file) != openedFile_;
  if (Database::engine(db_) != DatabaseProfile::Engine::PostgreSQL) return false;
  const QVariant handle = db_.driver()->handle();
  // Qt's driver names the handle's type after the struct (pg_conn*), not its typedef.
  if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
    return false;
  const PGconn* session = *static_cast<PGconn* const*>(handle.constData());
  return session && PQstatus(session) == CONNECTION_BAD;
}

bool WorkerDatabase::lost() {
  if (!db_.isValid()) return false;
  // The driver closes a connection whose server has ended it.
  if (!db_.isOpen()) return true;
  if (sessionLost()) return true;
  if (Database::engine(db_) != DatabaseProfile::Engine::PostgreSQL) return false;
  // The driver may not have noticed yet that the server ended the session: a session that cannot
  // run the smallest statement is gone.
  QSqlQuery probe(db_);
  return !probe.exec(QStringLiteral("SELECT 1"));
}

std::function<void()> WorkerDatabase::interrupter() const {
  if (!db_.isValid() || !db_.isOpen()) return {};
  return [this] {
    std::lock_guard hold(interruptLock_);
    if (interruptOpenConnection_) interruptOpenConnection_();
  };
}

// On PostgreSQL the statement timeout ends a call past its deadline; the cancel request stops
// one sooner, when the server stops.
std::function<void()> WorkerDatabase::makeInterrupter() const { return StatementInterrupt::of(db_); }
