#include "SqlRun.h"

#include "RemoteError.h"

#include <QDate>
#include <QSqlError>

namespace {
RemoteError failure(const QSqlError& error, const QString& subjectLog, const QString& subjectUser) {
  const QString reason = error.text().trimmed();
  return RemoteError(QStringLiteral("reading %1 failed: %2").arg(subjectLog, reason),
                     QStringLiteral("Falha ao consultar %1 no banco de dados: %2").arg(subjectUser, reason));
}
}  // namespace

QSqlQuery runQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values, const QString& subjectLog,
                   const QString& subjectUser) {
  QSqlQuery query(db);
  query.setForwardOnly(true);
  if (!query.prepare(sql)) throw failure(query.lastError(), subjectLog, subjectUser);
  for (const QVariant& v : values) query.addBindValue(v);
  if (!query.exec()) throw failure(query.lastError(), subjectLog, subjectUser);
  return query;
}

void checkFetched(const QSqlQuery& query, const QString& subjectLog, const QString& subjectUser) {
  if (query.lastError().isValid()) throw failure(query.lastError(), subjectLog, subjectUser);
}

QDate dateFromColumn(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.metaType().id() == QMetaType::QDate) return value.toDate();
  if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime().date();
  return QDate::fromString(value.toString().left(10), Qt::ISODate);
}
