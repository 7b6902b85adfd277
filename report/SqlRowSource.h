#pragma once

#include "RowSource.h"
#include "SqlStatement.h"

#include <QSqlDatabase>
#include <QSqlQuery>

// The rows of a report query, read forward only so a large result is never held in memory.
class SqlRowSource : public RowSource {
 public:
  // Runs the statement; throws ReportError with the database's reason when it fails.
  SqlRowSource(const QSqlDatabase& db, const PreparedSql& statement, const QString& reportTitle);

  QStringList fieldNames() const override { return names_; }
  bool next(Row& row, const std::vector<FieldHint>& hints) override;

 private:
  QSqlQuery query_;
  QStringList names_;
  QString title_;
};
