/*
 * Looks up a prepared statement by its exact SQL text; where the engine rules out reuse, one
 * statement at a time lives in transient_ until its run ends.
 */
#include "StatementCache.h"

#include "Database.h"

StatementCache::StatementCache(QSqlDatabase db)
    : db_(std::move(db)), reuses_(Database::engine(db_) != DatabaseProfile::Engine::Firebird) {}

StatementCache::~StatementCache() { clear(); }

QSqlQuery* StatementCache::prepared(const QString& sql, QSqlError* error) {
  if (reuses_) {
    const auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second.get();
    // With 32 texts held, a 33rd destroys them all, so a pointer returned earlier must not be in
    // use here.
    if (qsizetype(statements_.size()) >= kMaxStatements) statements_.clear();
  }
  auto query = std::make_unique<QSqlQuery>(db_);
  query->setForwardOnly(true);
  if (!query->prepare(sql)) {
    *error = query->lastError();
    return nullptr;
  }
  QSqlQuery* statement = query.get();
  if (reuses_)
    statements_[sql] = std::move(query);
  else
    transient_ = std::move(query);
  return statement;
}

void StatementCache::ended(QSqlQuery& query) {
  if (transient_.get() == &query) {
    transient_.reset();
    return;
  }
  // Frees the result but keeps the statement prepared.
  query.finish();
}

void StatementCache::forget(const QString& sql) {
  statements_.erase(sql);
  transient_.reset();
}

void StatementCache::clear() {
  statements_.clear();
  transient_.reset();
}
