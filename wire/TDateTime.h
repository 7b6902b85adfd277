#pragma once

#include <QDate>
#include <QDateTime>

#include <cmath>

// The platform's date-time: days since 1899-12-30 as a double, the fraction being the time of day.
using TDateTime = double;

namespace DateTimeConv {
inline const QDate& epoch() {
  static const QDate e(1899, 12, 30);
  return e;
}
inline TDateTime fromDate(const QDate& d) { return static_cast<double>(epoch().daysTo(d)); }
// A day count from a peer can be any double: one that is not a number or lies beyond every
// calendar (2^53 days) is no date, and gives an invalid QDate instead of an undefined conversion.
inline QDate toDate(TDateTime t) {
  if (!std::isfinite(t) || std::abs(t) >= 9007199254740992.0) return QDate();
  return epoch().addDays(static_cast<qint64>(t < 0 ? -std::floor(-t) : std::floor(t)));
}
}  // namespace DateTimeConv
