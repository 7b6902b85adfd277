/*
 * Hands out the rows of an already executed QSqlQuery while holding the following row in ahead_.
 * The constructor takes the column descriptions from the statement's record; each next gives away
 * the held row and calls readAhead for another. With three rows, the third call returns the last
 * row and finishes the statement, and the fourth returns false. The statement is held by
 * reference, so it must outlive the cursor.
 */
#include "QtQueryCursor.h"

#include "EngineFailure.h"

#include "EDatabaseError.h"

#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcQuery)

namespace {

FieldKind kindOf(const QSqlField& field) {
  switch (field.metaType().id()) {
    case QMetaType::Double:
    case QMetaType::Float: return FieldKind::Float;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return FieldKind::Integer;
    case QMetaType::QDate:
    case QMetaType::QDateTime: return FieldKind::DateTime;
    default: return FieldKind::String;
  }
}

// Firebird hands a CHAR column back padded to its full byte width ("P" in CHAR(1) comes as
// "P   " under UTF8). Trailing blanks of a CHAR value carry no meaning in SQL, so they go.
constexpr int kFirebirdFixedText = 452;  // SQL_TEXT

QVariant withoutPadding(const QVariant& v) {
  if (v.isNull() || v.metaType().id() != QMetaType::QString) return v;
  QString s = v.toString();
  qsizetype end = s.size();
  while (end > 0 && s.at(end - 1) == u' ') --end;
  s.truncate(end);
  return s;
}

}  // namespace

QtQueryCursor::QtQueryCursor(QSqlQuery& statement, const QString& ownerName) : statement_(statement), ownerName_(ownerName) {
  const QSqlRecord record = statement_.record();
  const bool interBase = statement_.driver() && statement_.driver()->dbmsType() == QSqlDriver::Interbase;
  for (int i = 0; i < record.count(); ++i) {
    const QSqlField f = record.field(i);
    columns_.push_back({f.name(), kindOf(f), f.length() > 0 ? f.length() : 0});
    // The low bit of this type code only marks a nullable column; clearing it lets 452 and 453
    // both match.
    padded_.push_back(interBase && (f.typeID() & ~1) == kFirebirdFixedText);
  }
}

QtQueryCursor::~QtQueryCursor() { statement_.finish(); }

bool QtQueryCursor::next(QVariantList& row) {
  if (!started_) {
    started_ = true;
    hasAhead_ = readAhead();
  }
  if (!hasAhead_) {
    if (error_.isEmpty()) return false;
    // Taking the text out clears it, so a failure is thrown once, after the last good row was
    // delivered, and later calls return false.
    const QString error = std::exchange(error_, QString());
    throw EDatabaseError(QStringLiteral("reading the result of %1 failed").arg(ownerName_), error);
  }
  // Leaves ahead_ empty, which readAhead relies on because it appends.
  row = std::exchange(ahead_, QVariantList());
  hasAhead_ = readAhead();
  return true;
}

bool QtQueryCursor::readAhead() {
  if (!statement_.isActive()) return false;
  if (!statement_.next()) {
    // Copied before finish, which resets the query's last error.
    const QSqlError error = statement_.lastError();
    statement_.finish();  // frees the engine's cursor at once; the rows read stay with the caller
    if (error.isValid()) {
      qCWarning(lcQuery, "reading %s failed: %s", qUtf8Printable(ownerName_), qUtf8Printable(error.text()));
      error_ = EngineFailure::userText(QStringLiteral("Falha ao ler o resultado da consulta ao banco de dados da empresa"),
                                       EngineFailure::classify(statement_.driver(), error));
    }
    return false;
  }
  ahead_.reserve(static_cast<qsizetype>(columns_.size()));
  // Values follow the order of columns_, and padded_ has one flag for each, so the same index
  // serves both.
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    const QVariant v = statement_.value(static_cast<int>(c));
    ahead_.append(padded_[c] ? withoutPadding(v) : v);
  }
  return true;
}
