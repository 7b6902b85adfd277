/*
 * Runs a report query directly on SQLite's C interface and turns each result row into cells.
 * handleOf() gets the engine's connection out of Qt's; the constructor prepares the statement,
 * checks it and binds its values. The first step, and with it the reading of data, happens in
 * next(), so an error while running can surface there. Between rows the object remembers each
 * column's latest text, to share it when it repeats. The connection is only borrowed and has to
 * stay open as long as this object is in use.
 */
#include "SqliteRowSource.h"

#include "Database.h"
#include "ReportError.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QTime>

#include <cstring>

#include <sqlite3.h>

sqlite3* SqliteRowSource::handleOf(const QSqlDatabase& db) {
  if (!db.isValid() || !db.isOpen() || Database::engine(db) != DatabaseProfile::Engine::SQLite) return nullptr;
  const QVariant handle = db.driver()->handle();
  // The variant's type name is checked before the cast, since the cast itself checks nothing.
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  // constData() points at the stored pointer, not at the connection, hence the extra dereference.
  return *static_cast<sqlite3* const*>(handle.constData());
}

SqliteRowSource::SqliteRowSource(sqlite3* connection, const PreparedSql& statement, const QString& reportTitle)
    : connection_(connection), title_(reportTitle) {
  sqlite3_stmt* prepared = nullptr;
  const void* rest = nullptr;
  // The length is given in bytes, two for each UTF-16 unit. `rest` is set to where the first
  // statement ends.
  const int status = sqlite3_prepare16_v2(connection_, statement.text.utf16(),
                                          static_cast<int>(statement.text.size() * sizeof(char16_t)), &prepared, &rest);
  // Owned before any check can throw, so each failure below still finalizes it.
  statement_.reset(prepared);
  if (status != SQLITE_OK) failed();
  // As Qt's driver: one statement only, and not none (a text of comments alone prepares to nothing).
  const qsizetype used = static_cast<const char16_t*>(rest) - reinterpret_cast<const char16_t*>(statement.text.utf16());
  // For "SELECT 1; SELECT 2", used is 9 and the remaining " SELECT 2" is refused. Blanks after the
  // semicolon are accepted.
  if (!QStringView(statement.text).mid(used).trimmed().isEmpty())
    failedWith(QStringLiteral("Unable to execute multiple statements at a time"),
               QStringLiteral("o texto traz mais de um comando SQL, e só um é executado de cada vez"));
  if (!statement_) failedWith(QStringLiteral("no statement in the text"), QStringLiteral("o texto não traz comando SQL"));
  // SQLite reads an unbound placeholder as NULL, so too few values would give wrong rows instead
  // of an error.
  if (sqlite3_bind_parameter_count(statement_.get()) != statement.values.size()) {
    const QString reason = QStringLiteral("%1 values for %2 placeholders")
                               .arg(statement.values.size())
                               .arg(sqlite3_bind_parameter_count(statement_.get()));
    failedWith(reason, reason);
  }
  // SQLite numbers placeholders from 1, the list from 0.
  for (int i = 0; i < statement.values.size(); ++i) bind(i + 1, statement.values[i]);
  const int columns = sqlite3_column_count(statement_.get());
  // As Qt's driver names them: without the quotes of a quoted name.
  for (int i = 0; i < columns; ++i)
    names_ << QString::fromUtf16(static_cast<const char16_t*>(sqlite3_column_name16(statement_.get(), i))).remove(u'"');
  // The size of this vector is also the column count next() goes by. Its strings start out null,
  // which means no text seen yet.
  lastText_.resize(static_cast<size_t>(columns));
  lastBytes_.resize(static_cast<size_t>(columns));
}

void SqliteRowSource::Finalizer::operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }

void SqliteRowSource::failed() const {
  // Read at once, because a later call on the same connection may replace the message.
  const QString reason = QString::fromUtf8(sqlite3_errmsg(connection_));
  failedWith(reason, reason);
}

// The log and the exception's first text get logReason; the second text, in Portuguese, gets
// userReason.
void SqliteRowSource::failedWith(const QString& logReason, const QString& userReason) const {
  qWarning("report query failed (%s): %s", qUtf8Printable(title_), qUtf8Printable(logReason));
  throw ReportError(QStringLiteral("the query of report \"%1\" failed: %2").arg(title_, logReason),
                    QStringLiteral("A consulta do relatório \"%1\" falhou: %2").arg(title_, userReason));
}

namespace {
// As Qt's drivers take it: a null variant, or a null text, date or time inside one.
bool bindsAsNull(const QVariant& value) {
  if (value.isNull()) return true;
  // A variant that holds a null QString or QDate does not count as null itself in Qt 6, so the
  // value inside is asked too.
  switch (value.metaType().id()) {
    case QMetaType::QString: return value.toString().isNull();
    case QMetaType::QByteArray: return value.toByteArray().isNull();
    case QMetaType::QDate: return value.toDate().isNull();
    case QMetaType::QTime: return value.toTime().isNull();
    case QMetaType::QDateTime: return value.toDateTime().isNull();
    default: return false;
  }
}
}  // namespace

// As Qt's SQLite driver binds them: numbers as numbers, a date and time in ISO form with
// milliseconds, anything else as its text.
void SqliteRowSource::bind(int place, const QVariant& value) {
  int status = SQLITE_OK;
  if (bindsAsNull(value)) {
    status = sqlite3_bind_null(statement_.get(), place);
  } else {
    switch (value.metaType().id()) {
      case QMetaType::Bool:
      case QMetaType::Int:
      case QMetaType::UInt:
      case QMetaType::LongLong:
      case QMetaType::Short:
      case QMetaType::UShort: status = sqlite3_bind_int64(statement_.get(), place, value.toLongLong()); break;
      case QMetaType::Double:
      case QMetaType::Float: status = sqlite3_bind_double(statement_.get(), place, value.toDouble()); break;
      // A QDate ends up here as ISO text: 5 March 2024 is bound as "2024-03-05".
      default: {
        const int type = value.metaType().id();
        const QString text = type == QMetaType::QDateTime ? value.toDateTime().toString(Qt::ISODateWithMs)
                             : type == QMetaType::QTime   ? value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"))
                                                          : value.toString();
        // SQLITE_TRANSIENT makes the engine take its own copy, needed because `text` is gone at
        // the end of this block while the statement runs later.
        status = sqlite3_bind_text16(statement_.get(), place, text.utf16(), static_cast<int>(text.size() * sizeof(char16_t)),
                                     SQLITE_TRANSIENT);
      }
    }
  }
  if (status != SQLITE_OK) failed();
}

bool SqliteRowSource::next(Row& row, const std::vector<FieldHint>& hints) {
  // Stepping a finished statement again would start the query over, so the end is remembered.
  if (done_) return false;
  const int status = sqlite3_step(statement_.get());
  if (status == SQLITE_DONE) {
    done_ = true;
    return false;
  }
  if (status != SQLITE_ROW) failed();
  const size_t n = lastText_.size();
  row.resize(n);
  for (size_t i = 0; i < n; ++i) {
    // Columns beyond the end of the hints are converted without one.
    const FieldHint hint = i < hints.size() ? hints[i] : FieldHint::Any;
    // The column's value once, read on this thread only: one lock of the connection a value.
    sqlite3_value* value = sqlite3_column_value(statement_.get(), static_cast<int>(i));
    switch (sqlite3_value_type(value)) {
      // A null or a number leaves the column's remembered text alone, so in "A", NULL, "A" the
      // third row still shares the first row's string.
      case SQLITE_NULL: row[i] = Cell::null(); break;
      // Integers become doubles, which hold whole numbers exactly up to 2^53.
      case SQLITE_INTEGER: row[i] = CellConv::fromNumber(static_cast<double>(sqlite3_value_int64(value)), hint); break;
      case SQLITE_FLOAT: row[i] = CellConv::fromNumber(sqlite3_value_double(value), hint); break;
      case SQLITE_BLOB: {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        row[i] = CellConv::fromText(QString::fromUtf8(bytes, sqlite3_value_bytes(value)), hint);
        break;
      }
      default: {
        // Compared in the engine's own UTF-8: a text like the row before's is neither converted nor copied.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
        // Asked after sqlite3_value_text(), which may convert the value, so that the size is that
        // of the UTF-8 text.
        const size_t size = static_cast<size_t>(sqlite3_value_bytes(value));
        std::string& lastBytes = lastBytes_[i];
        QString& last = lastText_[i];
        // The null check matters for a column whose first text is empty: its 0 bytes equal the
        // still empty lastBytes, and the cell would get a null string. Comparing sizes first keeps
        // memcmp within both buffers.
        if (last.isNull() || lastBytes.size() != size || std::memcmp(lastBytes.data(), bytes, size) != 0) {
          lastBytes.assign(bytes, size);
          last = QString::fromUtf8(bytes, static_cast<qsizetype>(size));
          // Null is kept to mean no text seen yet, so an empty text is stored as an empty,
          // non-null string.
          if (last.isNull()) last = QStringLiteral("");
        }
        row[i] = CellConv::fromText(last, hint);
      }
    }
  }
  return true;
}
