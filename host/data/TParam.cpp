/*
 * Holds query parameters and converts their values to what the driver receives. The setters store
 * a value and settle the type only while it is unknown; bindValue later converts by that type,
 * whichever setter was used. TParams owns each parameter through its own pointer, so references it
 * returned stay valid as more are added.
 */
#include "TParam.h"

#include "EDatabaseError.h"
#include "TField.h"

#include <QDateTime>

#include <cmath>

void TParam::setAsString(const QString& text) {
  if (dataType_ == TFieldType::ftUnknown) dataType_ = TFieldType::ftString;
  value_ = text;
}

QString TParam::AsString() const { return IsNull() ? QString() : value_.toString(); }

// A declared type is kept. The constructor defaults to ftString, so setAsFloat(2.5) on such a
// parameter binds the text "2.5".
void TParam::setAsFloat(double value) {
  if (dataType_ == TFieldType::ftUnknown) dataType_ = TFieldType::ftFloat;
  value_ = value;
}

double TParam::AsFloat() const { return FieldValue::toFloat(value_, name_); }

void TParam::setAsInteger(qint64 value) {
  if (dataType_ == TFieldType::ftUnknown) dataType_ = TFieldType::ftInteger;
  value_ = static_cast<qlonglong>(value);
}

void TParam::setAsDateTime(TDateTime value) {
  if (dataType_ == TFieldType::ftUnknown) dataType_ = TFieldType::ftDateTime;
  value_ = value;
}

TDateTime TParam::AsDateTime() const { return FieldValue::toDateTime(value_, name_); }

bool TParam::IsNull() const { return FieldValue::isNull(value_); }

QVariant TParam::bindValue() const {
  switch (dataType_) {
    case TFieldType::ftUnknown:
    case TFieldType::ftString: return IsNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value_.toString());
    case TFieldType::ftInteger:
      // Going through AsFloat lets text such as "7" bind as an integer; fractions are rounded,
      // halves away from zero, so 2.5 binds 3.
      return IsNull() ? QVariant(QMetaType::fromType<qlonglong>()) : QVariant(static_cast<qlonglong>(std::llround(AsFloat())));
    case TFieldType::ftFloat: return IsNull() ? QVariant(QMetaType::fromType<double>()) : QVariant(AsFloat());
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: {
      if (IsNull()) return QVariant(QMetaType::fromType<QDate>());
      const TDateTime t = AsDateTime();
      const QDate date = DateTimeConv::toDate(t);
      const double fraction = t - std::floor(t);
      // A date-time at exact midnight binds as a plain date: 45000.0 gives a QDate, 45000.75 a
      // QDateTime at 18:00. ftDate drops the time in either case.
      if (dataType_ == TFieldType::ftDate || fraction == 0) return date;
      return QDateTime(date, QTime(0, 0).addMSecs(static_cast<int>(std::lround(fraction * 86400000.0))));
    }
  }
  return {};
}

TParam* TParams::FindParam(const QString& name) const {
  for (const auto& p : params_)
    if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
  return nullptr;
}

TParam& TParams::ParamByName(const QString& name) const {
  if (TParam* p = FindParam(name)) return *p;
  throw EDatabaseError(
      QStringLiteral("%1: parameter '%2' not found").arg(ownerName_.isEmpty() ? QStringLiteral("consulta") : ownerName_, name),
      QStringLiteral("%1: parâmetro '%2' não encontrado.")
          .arg(ownerName_.isEmpty() ? QStringLiteral("consulta") : ownerName_, name));
}

TParam& TParams::add(const QString& name, TFieldType type) {
  // A name already present, in any case of letters, returns the existing parameter and ignores the
  // type passed.
  if (TParam* p = FindParam(name)) return *p;
  return *params_.emplace_back(std::make_unique<TParam>(name, type));
}
