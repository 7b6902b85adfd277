#pragma once

#include "QueryCursor.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <memory>

struct pg_conn;

// Reading a PostgreSQL result as far as a list shows it. Qt's driver fetches the whole result of
// a prepared statement before the first row, so a list over a million products would wait for
// all of them and hold them. A reader is a second session to the same database, opened from the
// connection's own settings, where each list runs as a server-side cursor (DECLARE ... FETCH)
// with its values bound as parameters. It is a separate session so that it never keeps the
// shared connection busy between fetches.
//
// One reader per connection name and thread, shared by the queries on that connection; its
// read-only transaction lives while a cursor is open (read committed, so each cursor sees the
// data as of its own declaration).
class PostgresReader : public std::enable_shared_from_this<PostgresReader> {
 public:
  // Throws EDatabaseError when the session cannot be opened.
  static std::shared_ptr<PostgresReader> forConnection(const QSqlDatabase& db, const QString& key);
  ~PostgresReader();
  PostgresReader(const PostgresReader&) = delete;
  PostgresReader& operator=(const PostgresReader&) = delete;

  // statement uses $1..$n for the values, in order.
  std::unique_ptr<QueryCursor> open(const QString& statement, const QVariantList& values, const QString& ownerName);

 private:
  friend class PostgresCursor;
  explicit PostgresReader(pg_conn* connection) : connection_(connection) {}
  void cursorClosed(const QByteArray& name);
  void run(const char* sql, const QString& ownerName);

  pg_conn* connection_;
  int openCursors_ = 0;
  quint64 serial_ = 0;
};
