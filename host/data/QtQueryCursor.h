#pragma once

#include "QueryCursor.h"

#include <QSqlQuery>

// Rows of a statement executed through Qt's driver. The statement itself belongs to its query,
// which keeps it prepared for the next execution.
class QtQueryCursor final : public QueryCursor {
 public:
  QtQueryCursor(QSqlQuery& statement, const QString& ownerName);
  ~QtQueryCursor() override;
  QtQueryCursor(const QtQueryCursor&) = delete;
  QtQueryCursor& operator=(const QtQueryCursor&) = delete;

  std::vector<Column> columns() const override { return columns_; }
  bool next(QVariantList& row) override;

 private:
  QSqlQuery& statement_;
  QString ownerName_;
  std::vector<Column> columns_;
  std::vector<bool> padded_;
  bool atEnd_ = false;
};
