/*
 * Runs a report query through QSqlQuery and hands out its records as rows of cells. The
 * constructor prepares, binds and executes the statement and reads the field names, so they are
 * known before the first next(). A failure at any of these steps or while fetching ends in
 * queryFailed(), which logs the reason and throws.
 */
#include "SqlRowSource.h"

#include "ReportError.h"

#include <QSqlError>
#include <QSqlRecord>

namespace {
[[noreturn]] void queryFailed(const QSqlQuery& query, const QString& title) {
  const QString reason = query.lastError().text();
  qWarning("report query failed (%s): %s", qUtf8Printable(title), qUtf8Printable(reason));
  throw ReportError(QStringLiteral("the query of report \"%1\" failed: %2").arg(title, reason),
                    QStringLiteral("A consulta do relatório \"%1\" falhou: %2").arg(title, reason));
}
}  // namespace

SqlRowSource::SqlRowSource(const QSqlDatabase& db, const PreparedSql& statement, const QString& reportTitle)
    : query_(db), title_(reportTitle) {
  // Has to be set before the query is executed to spare the driver from caching the result.
  query_.setForwardOnly(true);
  if (!query_.prepare(statement.text)) queryFailed(query_, title_);
  for (const QVariant& value : statement.values) query_.addBindValue(value);
  if (!query_.exec()) queryFailed(query_, title_);
  const QSqlRecord record = query_.record();
  for (int i = 0; i < record.count(); ++i) names_ << record.fieldName(i);
}

bool SqlRowSource::next(Row& row, const std::vector<FieldHint>& hints) {
  if (!query_.next()) {
    // QSqlQuery::next() returns false at the end and on an error alike; without this check a
    // broken read would pass for a complete result.
    if (query_.lastError().isValid()) queryFailed(query_, title_);
    return false;
  }
  const int n = static_cast<int>(names_.size());
  row.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const FieldHint hint = static_cast<size_t>(i) < hints.size() ? hints[static_cast<size_t>(i)] : FieldHint::Any;
    row[static_cast<size_t>(i)] = CellConv::fromVariant(query_.value(i), hint);
  }
  return true;
}
