#include "WorkerDatabase.h"

#include "Database.h"
#include "DatabaseError.h"

#include <QFile>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

#include <ibase.h>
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
  interrupter_ = {};
  interrupterMade_ = false;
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
  db_ = QSqlDatabase();
  Database::close(connectionName_);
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
  if (!handle.isValid() || qstrcmp(handle.typeName(), "PGconn*") != 0) return false;
  const PGconn* session = *static_cast<PGconn* const*>(handle.constData());
  return session && PQstatus(session) == CONNECTION_BAD;
}

std::function<void()> WorkerDatabase::interrupter() const {
  if (!db_.isValid() || !db_.isOpen()) return {};
  // Made once per open connection: PostgreSQL's cancel object costs an allocation and a copy of
  // the session's keys, too much for every call.
  if (!interrupterMade_) {
    interrupter_ = makeInterrupter();
    interrupterMade_ = true;
  }
  return interrupter_;
}

std::function<void()> WorkerDatabase::makeInterrupter() const {
  const QVariant handle = db_.driver()->handle();
  if (!handle.isValid()) return {};
  switch (Database::engine(db_)) {
    case DatabaseProfile::Engine::SQLite:
      if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
        if (connection) return [connection] { sqlite3_interrupt(connection); };
      }
      return {};
    case DatabaseProfile::Engine::Firebird:
      // The driver hands out its attachment handle typed as the typedef's underlying integer.
      if (handle.metaType() == QMetaType::fromType<isc_db_handle>()) {
        isc_db_handle connection = *static_cast<const isc_db_handle*>(handle.constData());
        if (connection) return [connection]() mutable {
          ISC_STATUS_ARRAY status;
          fb_cancel_operation(status, &connection, fb_cancel_raise);
        };
      }
      return {};
    case DatabaseProfile::Engine::PostgreSQL:
      // The statement timeout ends a call past its deadline; this stops one sooner, when the
      // server stops.
      if (qstrcmp(handle.typeName(), "PGconn*") == 0) {
        PGconn* session = *static_cast<PGconn* const*>(handle.constData());
        std::shared_ptr<PGcancel> cancel(session ? PQgetCancel(session) : nullptr, [](PGcancel* c) {
          if (c) PQfreeCancel(c);
        });
        if (cancel) return [cancel] {
          char error[256];
          PQcancel(cancel.get(), error, sizeof error);
        };
      }
      return {};
  }
  return {};
}
