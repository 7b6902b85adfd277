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

WorkerDatabase::~WorkerDatabase() {
  db_ = QSqlDatabase();
  Database::close(connectionName_);
}

void WorkerDatabase::prepareEngines() { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); }

QSqlDatabase& WorkerDatabase::connection() {
  if (db_.isValid() && db_.isOpen()) {
    if (!sessionLost()) return db_;
    db_ = QSqlDatabase();
    Database::close(connectionName_);
  }
  // Taken before the open, so a file swapped in the meantime is noticed at the next call.
  openedFile_ = profile_.isEmbedded() ? identityOf(profile_.file) : std::nullopt;
  db_ = Database::open(profile_, connectionName_);
  try {
    configureSession(db_, deadlineMs_);
  } catch (...) {
    db_ = QSqlDatabase();
    Database::close(connectionName_);
    throw;
  }
  return db_;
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
      // The file mapped into memory: the curve reads millions of pages, and reading each through
      // a system call costs a third of the time. The server only reads.
      ok = q.exec(QStringLiteral("PRAGMA mmap_size = 4294967296"));
      break;
    case DatabaseProfile::Engine::Firebird: break;
  }
  if (!ok) {
    const QString reason = q.lastError().text();
    const QString name = db.databaseName();
    throw DatabaseError(QStringLiteral("cannot set the session settings on %1: %2").arg(name, reason),
                        QStringLiteral("Não foi possível configurar o banco de dados %1: %2").arg(name, reason));
  }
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
  if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0) return false;
  const PGconn* session = *static_cast<PGconn* const*>(handle.constData());
  return session && PQstatus(session) == CONNECTION_BAD;
}

std::function<void()> WorkerDatabase::interrupter() const {
  if (!db_.isValid() || Database::engine(db_) == DatabaseProfile::Engine::PostgreSQL) return {};
  return StatementInterrupt::of(db_);
}
