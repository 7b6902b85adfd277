/*
 * Converts database values into report cells. The type the driver delivers decides first; the
 * field hint then settles what a plain number or text stands for. Text that does not fit its hint
 * stays text, so no value is lost.
 */
#include "CellConv.h"

#include <QDate>
#include <QDateTime>

namespace {

TDateTime fromDateTime(const QDateTime& dt) {
  const QTime t = dt.time();
  // The time becomes a fraction of the day: 18:00 is 64,800,000 ms, which gives 0.75. An invalid
  // time counts as midnight.
  return DateTimeConv::fromDate(dt.date()) + (t.isValid() ? t.msecsSinceStartOfDay() / 86'400'000.0 : 0.0);
}

bool isNumeric(const QVariant& v) {
  switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool: return true;
    default: return false;
  }
}

}  // namespace

// Leaves out untouched when it returns false.
bool CellConv::parseIsoDate(const QString& text, TDateTime* out) {
  if (text.size() < 10) return false;
  const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
  if (!date.isValid()) return false;
  if (text.size() == 10) {
    *out = DateTimeConv::fromDate(date);
    return true;
  }
  // If the part after the date cannot be read, the date alone is kept.
  const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
  *out = dt.isValid() ? fromDateTime(dt) : DateTimeConv::fromDate(date);
  return true;
}

Cell CellConv::fromVariant(const QVariant& value, FieldHint hint) {
  // Checked first, since a null of a numeric type would otherwise convert to 0.
  if (!value.isValid() || value.isNull()) return Cell::null();
  const int type = value.metaType().id();
  if (type == QMetaType::QDate) return Cell::ofDate(DateTimeConv::fromDate(value.toDate()));
  if (type == QMetaType::QDateTime) return Cell::ofDate(fromDateTime(value.toDateTime()));
  if (isNumeric(value)) return fromNumber(value.toDouble(), hint);
  return fromText(value.toString(), hint);
}

Cell CellConv::fromNumber(double number, FieldHint hint) {
  // Under a Date hint the number is taken as a TDateTime already.
  return hint == FieldHint::Date ? Cell::ofDate(number) : Cell::ofNumber(number);
}

Cell CellConv::fromText(const QString& text, FieldHint hint) {
  if (hint == FieldHint::Date) {
    TDateTime date = 0;
    if (parseIsoDate(text, &date)) return Cell::ofDate(date);
  } else if (hint == FieldHint::Number) {
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (ok) return Cell::ofNumber(number);
  }
  return Cell::ofText(text);
}
