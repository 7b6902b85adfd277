#pragma once

#include "RowSource.h"
#include "SqlStatement.h"

#include <QSqlDatabase>

#include <memory>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The rows of a report query on an SQLite connection, stepped through the engine's own
// statement on the connection Qt opened: the same cells as SqlRowSource gives, without a
// QVariant per value, and a text equal to the one in the same column of the row before is kept
// as a shared copy of it instead of a new string.
class SqliteRowSource : public RowSource {
 public:
  // The connection's engine handle, or null when it is not an open SQLite connection.
  static sqlite3* handleOf(const QSqlDatabase& db);

  // Runs the statement; throws ReportError with the engine's reason when it fails.
  SqliteRowSource(sqlite3* connection, const PreparedSql& statement, const QString& reportTitle);
  SqliteRowSource(const SqliteRowSource&) = delete;
  SqliteRowSource& operator=(const SqliteRowSource&) = delete;

  QStringList fieldNames() const override { return names_; }
  bool next(Row& row, const std::vector<FieldHint>& hints) override;

 private:
  [[noreturn]] void failed() const;
  [[noreturn]] void failedWith(const QString& logReason, const QString& userReason) const;
  void bind(int place, const QVariant& value);

  sqlite3* connection_;
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const;
  };
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;  // finalized however the constructor ends
  QStringList names_;
  QString title_;
  std::vector<QString> lastText_;       // per column: the text of the row before, if it had one
  std::vector<std::string> lastBytes_;  // and its UTF-8, as the engine gave it
  bool done_ = false;
};
