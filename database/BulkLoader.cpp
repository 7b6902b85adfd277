/*
 * Loads rows in bulk inside one transaction, through a sink chosen by the connection's SQL
 * dialect: a native prepared statement, a COPY stream or a prepared Qt query. For each table the
 * producer calls beginTable, then row once per record, then endTable; a sink holds a single
 * statement or stream, so tables cannot overlap. Failures are thrown as DatabaseError, and an
 * exception from the producer or a sink rolls back all tables of the run. The sink is gone before
 * the transaction ends either way.
 */
#include "BulkLoader.h"

#include "Database.h"
#include "DatabaseError.h"
#include "SqlPlaceholders.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <memory>
#include <string>

namespace {

// Carries the reason in an English and a Portuguese text. The table is given as "*" when the
// transaction itself fails and no single table is to blame.
[[noreturn]] void loadFailed(const QString& table, const QString& reason) {
  throw DatabaseError(QStringLiteral("bulk load of %1 failed: %2").arg(table, reason),
                      QStringLiteral("Falha ao gravar a tabela %1: %2").arg(table, reason));
}

// Names go into the SQL unquoted, so they must be plain identifiers. There is one placeholder per
// column, and cells are later bound by position in this same order.
QString insertStatement(const QString& table, const QStringList& columns) {
  return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
      .arg(table, columns.join(QLatin1Char(',')), SqlPlaceholders::list(columns.size()));
}

// ISO date text without allocating: SQLite stores dates so, and COPY reads them so.
int isoDate(const QDate& d, char* out) { return std::snprintf(out, 11, "%04d-%02d-%02d", d.year(), d.month(), d.day()); }

// The driver's handle as the engine's own type; Qt names it after the library's struct tag.
template <typename T>
T nativeHandle(const QSqlDatabase& db, std::initializer_list<const char*> typeNames) {
  const QVariant h = db.driver()->handle();
  if (!h.isValid()) return nullptr;
  // The variant's data is an untyped pointer, so its type name must be matched before the cast;
  // otherwise another library's handle would be read as T.
  for (const char* name : typeNames)
    if (qstrcmp(h.typeName(), name) == 0) return *static_cast<T const*>(h.data());
  return nullptr;
}

class SqliteSink final : public RowSink {
 public:
  // The handle is borrowed from the Qt connection, which must outlive the sink and is the one to
  // close it.
  explicit SqliteSink(sqlite3* db) : db_(db) {}
  // Frees a statement left over when a load breaks off between beginTable and endTable; finalizing
  // null does nothing.
  ~SqliteSink() override { sqlite3_finalize(statement_); }

  void beginTable(const QString& table, const QStringList& columns) override {
    table_ = table;
    const QByteArray sql = insertStatement(table, columns).toUtf8();
    if (sqlite3_prepare_v2(db_, sql.constData(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
      loadFailed(table_, QString::fromUtf8(sqlite3_errmsg(db_)));
  }

  void row(const Cell* cells, int count) override {
    for (int i = 0; i < count; ++i) {
      const Cell& c = cells[i];
      // SQLite numbers its parameters from 1, the cells start at 0.
      const int p = i + 1;
      switch (c.type) {
        // NULL has to be bound explicitly: sqlite3_reset keeps old bindings, so skipping it would
        // repeat the value of the row before.
        case Cell::Type::Null: sqlite3_bind_null(statement_, p); break;
        case Cell::Type::Text:
          // SQLITE_STATIC makes no copy, so the cell's text must stay valid until the sqlite3_step
          // below has run.
          sqlite3_bind_text(statement_, p, c.text.data(), static_cast<int>(c.text.size()), SQLITE_STATIC);
          break;
        case Cell::Type::Real: sqlite3_bind_double(statement_, p, c.real); break;
        case Cell::Type::Integer: sqlite3_bind_int64(statement_, p, c.integer); break;
        case Cell::Type::Date: {
          char text[16];
          const int n = isoDate(c.date, text);
          // The local array ends with this case, before the step, so SQLite has to take its own
          // copy here.
          sqlite3_bind_text(statement_, p, text, n, SQLITE_TRANSIENT);
          break;
        }
      }
    }
    if (sqlite3_step(statement_) != SQLITE_DONE) loadFailed(table_, QString::fromUtf8(sqlite3_errmsg(db_)));
    // Makes the statement ready to run again, which saves parsing the SQL for each row.
    sqlite3_reset(statement_);
  }

  void endTable() override {
    sqlite3_finalize(statement_);
    // Cleared so that the destructor does not finalize the same statement twice.
    statement_ = nullptr;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  QString table_;
};

// COPY in text format: tab-separated, \N for NULL, backslash escapes for the separators.
class PostgresCopySink final : public RowSink {
 public:
  // The extra 4096 bytes give room for the row that crosses the flush limit, so the buffer seldom
  // has to grow.
  explicit PostgresCopySink(PGconn* conn) : conn_(conn) { buffer_.reserve(kFlushBytes + 4096); }
  // A COPY left open by a failure is ended as failed, so that the transaction can roll back.
  ~PostgresCopySink() override {
    if (!inCopy_) return;
    // A non-null message makes the server fail the COPY. Results are then read until null, because
    // the connection is not free for another command before that.
    PQputCopyEnd(conn_, "load aborted");
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
  }
  PostgresCopySink(const PostgresCopySink&) = delete;
  PostgresCopySink& operator=(const PostgresCopySink&) = delete;

  void beginTable(const QString& table, const QStringList& columns) override {
    table_ = table;
    const QByteArray sql = QStringLiteral("COPY %1 (%2) FROM STDIN").arg(table, columns.join(QLatin1Char(','))).toUtf8();
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn_, sql.constData()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COPY_IN) loadFailed(table_, QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
    // Set only once the server has accepted the COPY, so the destructor never ends one that did
    // not start.
    inCopy_ = true;
  }

  void row(const Cell* cells, int count) override {
    for (int i = 0; i < count; ++i) {
      if (i) buffer_.push_back('\t');
      const Cell& c = cells[i];
      switch (c.type) {
        // Written past appendEscaped, which would double the backslash and turn the NULL mark into
        // ordinary text. A text cell holding the same two characters does get doubled and stays
        // text.
        case Cell::Type::Null: buffer_ += "\\N"; break;
        case Cell::Type::Text: appendEscaped(c.text); break;
        case Cell::Type::Real: {
          char text[32];
          // 17 significant digits bring a double back unchanged. The longest finite output, such
          // as -1.7976931348623157e+308, has 24 characters and fits.
          buffer_.append(text, static_cast<std::size_t>(std::snprintf(text, sizeof text, "%.17g", c.real)));
          break;
        }
        case Cell::Type::Integer: buffer_ += std::to_string(c.integer); break;
        case Cell::Type::Date: {
          char text[16];
          buffer_.append(text, static_cast<std::size_t>(isoDate(c.date, text)));
          break;
        }
      }
    }
    buffer_.push_back('\n');
    // Tested after a whole row, so the buffer can exceed the limit by at most that row.
    if (buffer_.size() >= kFlushBytes) flush();
  }

  void endTable() override {
    // The flush comes while inCopy_ is still true: if it throws, the destructor ends the COPY.
    // After that the flag is cleared, so the end is not sent twice.
    flush();
    inCopy_ = false;
    if (PQputCopyEnd(conn_, nullptr) != 1) loadFailed(table_, QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
    // PQputCopyEnd only sends the end mark; whether the server accepted the rows, constraints
    // included, is known from this result.
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQgetResult(conn_), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
      loadFailed(table_, QString::fromUtf8(PQresultErrorMessage(result.get())).trimmed());
    while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);
  }

 private:
  static constexpr std::size_t kFlushBytes = 1 << 20;

  // Working byte by byte is sound for UTF-8, where bytes of multi-byte characters never equal a
  // backslash, tab or line break. A tab inside a text becomes a backslash and a t, so it cannot
  // split the field.
  void appendEscaped(std::string_view text) {
    for (const char ch : text) {
      switch (ch) {
        case '\\': buffer_ += "\\\\"; break;
        case '\t': buffer_ += "\\t"; break;
        case '\n': buffer_ += "\\n"; break;
        case '\r': buffer_ += "\\r"; break;
        default: buffer_.push_back(ch);
      }
    }
  }

  void flush() {
    if (buffer_.empty()) return;
    if (PQputCopyData(conn_, buffer_.data(), static_cast<int>(buffer_.size())) != 1)
      loadFailed(table_, QString::fromUtf8(PQerrorMessage(conn_)).trimmed());
    buffer_.clear();
  }

  PGconn* conn_;
  bool inCopy_ = false;
  std::string buffer_;
  QString table_;
};

// Needs no native handle: it works through the Qt driver, running one prepared INSERT per row.
class QtPreparedSink final : public RowSink {
 public:
  explicit QtPreparedSink(QSqlDatabase& db) : query_(db) {}

  void beginTable(const QString& table, const QStringList& columns) override {
    table_ = table;
    if (!query_.prepare(insertStatement(table, columns))) loadFailed(table_, query_.lastError().text());
  }

  void row(const Cell* cells, int count) override {
    // Qt positions start at 0, so the cell index is used as it is.
    for (int i = 0; i < count; ++i) query_.bindValue(i, toVariant(cells[i]));
    if (!query_.exec()) loadFailed(table_, query_.lastError().text());
  }

  void endTable() override { query_.finish(); }

 private:
  static QVariant toVariant(const Cell& c) {
    switch (c.type) {
      // An empty QVariant is bound as SQL NULL.
      case Cell::Type::Null: return {};
      case Cell::Type::Text: return QString::fromUtf8(c.text.data(), static_cast<qsizetype>(c.text.size()));
      case Cell::Type::Real: return c.real;
      case Cell::Type::Integer: return static_cast<qlonglong>(c.integer);
      case Cell::Type::Date: return c.date;
    }
    return {};
  }

  QSqlQuery query_;
  QString table_;
};

// SQLite checks each reference as it is inserted when foreign keys are on; the loader writes
// parents first, and turning the checks off for the load matches what the engine's own import
// does. The setting cannot change inside a transaction, so it is switched around it.
class SqliteForeignKeysOff {
 public:
  explicit SqliteForeignKeysOff(QSqlDatabase& db) : db_(db) { QSqlQuery(db_).exec(QStringLiteral("PRAGMA foreign_keys = OFF")); }
  // Switches the checks on whatever the setting was before the load.
  ~SqliteForeignKeysOff() { QSqlQuery(db_).exec(QStringLiteral("PRAGMA foreign_keys = ON")); }
  SqliteForeignKeysOff(const SqliteForeignKeysOff&) = delete;
  SqliteForeignKeysOff& operator=(const SqliteForeignKeysOff&) = delete;

 private:
  QSqlDatabase& db_;
};

// A missing or unexpected native handle leaves the switch by break and ends in the exception
// below; there is no fallback to the Qt sink.
std::unique_ptr<RowSink> sinkFor(QSqlDatabase& db) {
  switch (Database::dialect(db)) {
    case SqlDialect::SQLite:
      if (auto* handle = nativeHandle<sqlite3*>(db, {"sqlite3*"})) return std::make_unique<SqliteSink>(handle);
      break;
    case SqlDialect::PostgreSQL:
      if (auto* handle = nativeHandle<PGconn*>(db, {"pg_conn*", "PGconn*"})) return std::make_unique<PostgresCopySink>(handle);
      break;
    case SqlDialect::InterBase: return std::make_unique<QtPreparedSink>(db);
  }
  throw DatabaseError(QStringLiteral("bulk load: the %1 driver gives no native handle").arg(db.driverName()),
                      QStringLiteral("Falha ao gravar os dados: o driver %1 não oferece acesso direto.").arg(db.driverName()));
}

}  // namespace

void BulkLoader::run(QSqlDatabase& db, const std::function<void(RowSink&)>& produce) {
  // Declared outside the try block so that it is destroyed last, after commit or rollback, when
  // the setting can change again.
  std::unique_ptr<SqliteForeignKeysOff> foreignKeysOff;
  if (Database::dialect(db) == SqlDialect::SQLite) foreignKeysOff = std::make_unique<SqliteForeignKeysOff>(db);
  if (!db.transaction()) loadFailed(QStringLiteral("*"), db.lastError().text());
  try {
    auto sink = sinkFor(db);
    produce(*sink);
    // Released before the commit so that no statement or COPY is still open on the connection.
    // When something throws, unwinding destroys the sink before the handler rolls back.
    sink.reset();
    if (!db.commit()) loadFailed(QStringLiteral("*"), db.lastError().text());
  } catch (...) {
    db.rollback();
    throw;
  }
}
