/*
 * Runs the SQL reads and turns an engine error into a RemoteError with one text for the log and
 * one for the user. runQuery and runCached both prepare, bind by position and execute, and a
 * failing step goes through failure, which classifies the error and lets readFailure word it. Rows
 * are fetched by the caller, so an error after execution surfaces only if checkFetched is called
 * once the loop ends.
 */
#include "SqlRun.h"

#include "EngineFailure.h"
#include "RemoteError.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>

namespace {
// The driver's text (statement names, file paths, the engine's English) goes to the log only.
RemoteError failure(const QSqlDriver* driver, const QSqlError& error, const QString& subjectLog, const QString& subjectUser) {
  return readFailure(EngineFailure::classify(driver, error), error.text().trimmed(), subjectLog, subjectUser);
}
}  // namespace

RemoteError readFailure(EngineFailure::Kind kind, const QString& reason, const QString& subjectLog, const QString& subjectUser) {
  switch (kind) {
    case EngineFailure::Kind::Locked:
      return RemoteError(
          QStringLiteral("reading %1 failed: the database is locked by another connection (%2)").arg(subjectLog, reason),
          QStringLiteral("Não foi possível consultar %1: %2").arg(subjectUser, EngineFailure::userReason(kind)));
    case EngineFailure::Kind::FileUnreadable:
      // Of the three outcomes, only this one carries an explicit cause, so callers can tell a
      // damaged file from a lock or another error.
      return RemoteError(QStringLiteral("reading %1 failed: the database file is unreadable (%2)").arg(subjectLog, reason),
                         QStringLiteral("Não foi possível consultar %1: %2").arg(subjectUser, EngineFailure::userReason(kind)),
                         RemoteError::Cause::DatabaseUnreadable);
    case EngineFailure::Kind::Other: break;
  }
  return RemoteError(QStringLiteral("reading %1 failed: %2").arg(subjectLog, reason),
                     QStringLiteral("Falha ao consultar %1 no banco de dados da empresa.").arg(subjectUser));
}

QSqlQuery runQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values, const QString& subjectLog,
                   const QString& subjectUser) {
  QSqlQuery query(db);
  // Must be set before exec; the rows can then be walked only once, with next().
  query.setForwardOnly(true);
  if (!query.prepare(sql)) throw failure(query.driver(), query.lastError(), subjectLog, subjectUser);
  for (const QVariant& v : values) query.addBindValue(v);
  if (!query.exec()) throw failure(query.driver(), query.lastError(), subjectLog, subjectUser);
  return query;
}

StatementCache::Run runCached(StatementCache& statements, const QString& sql, const QVariantList& values,
                              const QString& subjectLog, const QString& subjectUser) {
  QSqlError error;
  QSqlQuery* query = statements.prepared(sql, &error);
  // Without a query to ask, the driver comes from the cache and the error from the out parameter.
  if (!query) throw failure(statements.driver(), error, subjectLog, subjectUser);
  // The statement is reused between runs, so values go to explicit positions, the first to
  // placeholder 0.
  for (qsizetype i = 0; i < values.size(); ++i) query->bindValue(int(i), values.at(i));
  if (!query->exec()) {
    // Built while the statement is still cached; query is not touched after forget.
    const RemoteError e = failure(query->driver(), query->lastError(), subjectLog, subjectUser);
    // A statement that failed may be one the engine no longer runs (its connection lost, its
    // tables changed): the next run prepares it anew.
    statements.forget(sql);
    throw e;
  }
  return StatementCache::Run(statements, *query);
}

void checkFetched(const QSqlQuery& query, const QString& subjectLog, const QString& subjectUser) {
  if (query.lastError().isValid()) throw failure(query.driver(), query.lastError(), subjectLog, subjectUser);
}

QDate dateFromColumn(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.metaType().id() == QMetaType::QDate) return value.toDate();
  if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime().date();
  // The first ten characters drop a time part: "2024-03-15 08:30:00" gives 2024-03-15. Text that
  // is not an ISO date gives an invalid QDate, as NULL does.
  return QDate::fromString(value.toString().left(10), Qt::ISODate);
}
