/*
 * Turns raw column values into numbers, dates and text. A field stores no value: Value() asks the
 * data set for the current row, and the header's As... accessors pass the result to the virtual
 * ...Of conversions, which list models call directly for other rows. Both fields and parameters
 * rely on the FieldValue functions, where null becomes zero and an unreadable value throws
 * EDatabaseError naming the field or parameter.
 */
#include "TField.h"

#include "BrazilianNumber.h"
#include "EDatabaseError.h"
#include "EditMask.h"
#include "TDataSet.h"

#include <QDateTime>

#include <cmath>

bool FieldValue::isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

TDateTime FieldValue::toDateTime(const QVariant& v, const QString& what) {
  if (isNull(v)) return 0;
  switch (v.metaType().id()) {
    case QMetaType::QDate: return DateTimeConv::fromDate(v.toDate());
    case QMetaType::QDateTime: {
      const QDateTime dt = v.toDateTime();
      // A TDateTime is a day number plus the elapsed part of the day: 18:00 is 64800000 ms, which
      // adds 0.75.
      return DateTimeConv::fromDate(dt.date()) + dt.time().msecsSinceStartOfDay() / 86400000.0;
    }
    // A number is taken to be a TDateTime already and passes through unchanged.
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong: return v.toDouble();
    default: break;
  }
  // SQLite keeps dates as ISO text.
  const QString text = v.toString().trimmed();
  const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
  if (date.isValid()) {
    if (text.size() == 10) return DateTimeConv::fromDate(date);
    // Position 11 skips the separator, so a space and a 'T' both work, and eight characters leave
    // out fractions of a second: "2024-03-05 18:00:00.250" reads as 18:00:00. A time that does not
    // parse ends in the exception, not in a bare date.
    QString timeText = text.mid(11);
    const QTime time = QTime::fromString(timeText.left(8), Qt::ISODate);
    if (time.isValid()) return DateTimeConv::fromDate(date) + time.msecsSinceStartOfDay() / 86400000.0;
  }
  throw EDatabaseError(QStringLiteral("'%1' is not a valid date (%2)").arg(text, what),
                       QStringLiteral("'%1' não é uma data válida (%2).").arg(text, what));
}

double FieldValue::toFloat(const QVariant& v, const QString& what) {
  if (isNull(v)) return 0;
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (ok) return d;
  // The plain conversion runs first and expects a decimal point, so "1234.5" is settled there;
  // "1234,5" fails it and reaches the Brazilian parser.
  if (const std::optional<double> local = BrazilianNumber::parse(v.toString().trimmed())) return *local;
  throw EDatabaseError(QStringLiteral("'%1' is not a valid number (%2)").arg(v.toString(), what),
                       QStringLiteral("'%1' não é um número válido (%2).").arg(v.toString(), what));
}

QString FieldValue::dateTimeText(TDateTime t) {
  const QDate date = DateTimeConv::toDate(t);
  // floor keeps the fraction at zero or above even for negative day numbers. An exact midnight has
  // fraction 0 and is written as the day alone.
  const double fraction = t - std::floor(t);
  const QString day = date.toString(QStringLiteral("dd/MM/yyyy"));
  if (fraction == 0) return day;
  const QTime time = QTime(0, 0).addMSecs(static_cast<int>(std::lround(fraction * 86400000.0)));
  return day + QLatin1Char(' ') + time.toString(QStringLiteral("HH:mm:ss"));
}

TField::TField(const QString& fieldName, TFieldType type, int size) : fieldName_(fieldName), dataType_(type), size_(size) {
  setObjectName(fieldName);
}

QVariant TField::Value() const {
  if (!dataSet_)
    throw EDatabaseError(QStringLiteral("field %1 belongs to no data set").arg(fieldName_),
                         QStringLiteral("O campo %1 não pertence a um conjunto de dados.").arg(fieldName_));
  return dataSet_->currentValue(column_, fieldName_);
}

bool TField::IsNull() const { return FieldValue::isNull(Value()); }

QString TField::textOf(const QVariant& raw) const { return FieldValue::isNull(raw) ? QString() : raw.toString(); }

double TField::floatOf(const QVariant& raw) const { return FieldValue::toFloat(raw, fieldName_); }

TDateTime TField::dateTimeOf(const QVariant& raw) const { return FieldValue::toDateTime(raw, fieldName_); }

TStringField::TStringField(const QString& fieldName, int size) : TField(fieldName, TFieldType::ftString, size) {}

QString TStringField::displayTextOf(const QVariant& raw) const {
  const QString text = textOf(raw);
  if (text.isEmpty() || EditMask().isEmpty()) return text;
  // Inside the class, EditMask names the getter, so the leading :: is needed to reach the global
  // one.
  return ::EditMask(EditMask()).format(text);
}

TFloatField::TFloatField(const QString& fieldName) : TField(fieldName, TFieldType::ftFloat, 0) {}

QString TFloatField::textOf(const QVariant& raw) const {
  if (FieldValue::isNull(raw)) return {};
  // Fifteen significant digits hide binary rounding noise, so 0.1 + 0.2 reads "0.3". This text has
  // a decimal point, while the display text has a comma.
  return QString::number(floatOf(raw), 'g', 15);
}

QString TFloatField::displayTextOf(const QVariant& raw) const {
  if (FieldValue::isNull(raw)) return {};
  // As a Brazilian user writes numbers, without grouping: "1234,5".
  return BrazilianNumber::shortest(floatOf(raw));
}

TDateTimeField::TDateTimeField(const QString& fieldName) : TField(fieldName, TFieldType::ftDateTime, 0) {}

// displayTextOf is not overridden here; the base version calls this one, so lists show the same
// text.
QString TDateTimeField::textOf(const QVariant& raw) const {
  if (FieldValue::isNull(raw)) return {};
  return FieldValue::dateTimeText(dateTimeOf(raw));
}
