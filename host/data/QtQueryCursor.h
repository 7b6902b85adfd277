#pragma once

#include "QueryCursor.h"

#include <QSqlQuery>

// Rows of a statement executed through Qt's driver. The statement itself belongs to its query,
// which keeps it prepared for the next execution. It reads one row ahead of the caller, so the
// statement is let go as soon as its last row has been handed out: a part-read SQLite statement
// holds a lock on the whole file that keeps every writer out, and a look-up's one row would
// otherwise hold it for as long as its query stays open.
class QtQueryCursor final : public QueryCursor {
 public:
  QtQueryCursor(QSqlQuery& statement, const QString& ownerName);
  ~QtQueryCursor() override;
  QtQueryCursor(const QtQueryCursor&) = delete;
  QtQueryCursor& operator=(const QtQueryCursor&) = delete;

  std::vector<Column> columns() const override { return columns_; }
  bool next(QVariantList& row) override;

 private:
  // The statement's next row into ahead_; false at its end, which finishes the statement and
  // keeps a reading error for the caller's next call.
  bool readAhead();

  QSqlQuery& statement_;
  QString ownerName_;
  std::vector<Column> columns_;
  std::vector<bool> padded_;
  bool started_ = false;
  bool hasAhead_ = false;
  QVariantList ahead_;
  QString error_;
};
