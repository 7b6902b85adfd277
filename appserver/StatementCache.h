#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <memory>
#include <unordered_map>
#include <utility>

// The statements of one database connection, each prepared once and run again with new values:
// for a look-up as small as a lot check, SQLite's parse and plan of the text, and PostgreSQL's
// PREPARE and DEALLOCATE round trips, cost more than the look-up itself.
//
// Firebird's driver keeps the read transaction of a select open until the statement is dropped,
// so there every use prepares afresh and the statement goes when its run ends, as a plain query
// does.
class StatementCache {
 public:
  // Beyond this many texts the cache starts afresh: the lot check makes one text per count of
  // branches asked for, so a client cannot make it grow without bound.
  static constexpr qsizetype kMaxStatements = 32;

  explicit StatementCache(QSqlDatabase db);
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // One run of a cached statement: its rows are read through query(); when the run ends the
  // statement is reset, so it holds neither a read lock nor a result until its next use.
  class Run {
   public:
    Run(StatementCache& cache, QSqlQuery& query) : cache_(&cache), query_(&query) {}
    ~Run() {
      if (query_) cache_->ended(*query_);
    }
    Run(Run&& other) noexcept : cache_(other.cache_), query_(std::exchange(other.query_, nullptr)) {}
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    Run& operator=(Run&&) = delete;
    QSqlQuery& query() const { return *query_; }

   private:
    StatementCache* cache_;
    QSqlQuery* query_;
  };

  // The statement for sql, prepared forward-only, or nullptr with the driver's error.
  QSqlQuery* prepared(const QString& sql, QSqlError* error);
  // Drops the statement for sql (after a failed run: it is prepared again at its next use).
  void forget(const QString& sql);
  // Drops every statement; before the connection closes.
  void clear();
  const QSqlDriver* driver() const { return db_.driver(); }
  qsizetype size() const { return qsizetype(statements_.size()); }

 private:
  void ended(QSqlQuery& query);

  QSqlDatabase db_;
  bool reuses_;
  std::unique_ptr<QSqlQuery> transient_;  // the statement of the run under way, where none is kept
  std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements_;
};
