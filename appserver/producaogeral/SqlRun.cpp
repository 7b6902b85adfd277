#include "SqlRun.h"

#include "RemoteError.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>

namespace {
// SQLite's codes for a database that another connection holds locked (SQLITE_BUSY, SQLITE_LOCKED).
bool lockedBySomeoneElse(const QSqlDriver* driver, const QSqlError& error) {
  if (!driver || driver->dbmsType() != QSqlDriver::SQLite) return false;
  const QString code = error.nativeErrorCode();
  return code == u"5" || code == u"6";
}

// SQLite's codes for a file that no longer reads as the database it was (SQLITE_IOERR,
// SQLITE_CORRUPT, SQLITE_NOTADB), and a company table gone (a file truncated to nothing reads
// as an empty database): what a copy over the open file or a truncation leaves.
bool fileUnreadable(const QSqlDriver* driver, const QSqlError& error) {
  if (!driver || driver->dbmsType() != QSqlDriver::SQLite) return false;
  const int code = error.nativeErrorCode().toInt() & 0xFF;
  return code == 10 || code == 11 || code == 26 || (code == 1 && error.databaseText().startsWith(u"no such table"));
}

// The driver's text (statement names, file paths, the engine's English) goes to the log only.
RemoteError failure(const QSqlDriver* driver, const QSqlError& error, const QString& subjectLog, const QString& subjectUser) {
  return readFailure(lockedBySomeoneElse(driver, error), error.text().trimmed(), subjectLog, subjectUser);
}
}  // namespace

RemoteError readFailure(bool locked, const QString& reason, const QString& subjectLog, const QString& subjectUser) {
  if (locked)
    return RemoteError(QStringLiteral("reading %1 failed: the database is locked by another connection (%2)").arg(subjectLog, reason),
                       QStringLiteral("Não foi possível consultar %1: o banco de dados está bloqueado por uma gravação em "
                                      "andamento em outra conexão. Tente novamente quando ela terminar.")
                           .arg(subjectUser));
  if (fileUnreadable(driver, error))
    return RemoteError(QStringLiteral("reading %1 failed: the database file is unreadable (%2)").arg(subjectLog, reason),
                       QStringLiteral("Não foi possível consultar %1: o arquivo do banco de dados da empresa está danificado ou "
                                      "foi substituído durante a consulta.")
                           .arg(subjectUser),
                       RemoteError::Cause::DatabaseUnreadable);
  return RemoteError(QStringLiteral("reading %1 failed: %2").arg(subjectLog, reason),
                     QStringLiteral("Falha ao consultar %1 no banco de dados da empresa.").arg(subjectUser));
}

QSqlQuery runQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values, const QString& subjectLog,
                   const QString& subjectUser) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!query.prepare(sql)) throw failure(query.driver(), query.lastError(), subjectLog, subjectUser);
  for (const QVariant& v : values) query.addBindValue(v);
  if (!query.exec()) throw failure(query.driver(), query.lastError(), subjectLog, subjectUser);
  return query;
}

void checkFetched(const QSqlQuery& query, const QString& subjectLog, const QString& subjectUser) {
  if (query.lastError().isValid()) throw failure(query.driver(), query.lastError(), subjectLog, subjectUser);
}

QDate dateFromColumn(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.metaType().id() == QMetaType::QDate) return value.toDate();
  if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime().date();
  return QDate::fromString(value.toString().left(10), Qt::ISODate);
}
