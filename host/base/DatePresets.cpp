/*
 * Turns each preset period into its menu text and into a pair of dates, both ends included. The
 * dates are computed only from the day and the week start passed in, never from the clock, so
 * equal arguments give equal ranges. A caller normally takes the week start from firstDayOfWeek
 * and hands it to rangeOf, where only the two week presets use it.
 */
#include "DatePresets.h"

const QList<DatePreset>& DatePresets::all() {
  static const QList<DatePreset> presets{DatePreset::Today,       DatePreset::Yesterday, DatePreset::ThisWeek,
                                         DatePreset::LastWeek,    DatePreset::ThisMonth, DatePreset::LastMonth,
                                         DatePreset::ThisQuarter, DatePreset::ThisYear,  DatePreset::Last12Months};
  return presets;
}

// The accelerator letters are all different (H, O, E, P, M, A, T, N, 1), since these entries share
// one menu; a new preset needs a free one.
QString DatePresets::menuText(DatePreset preset) {
  switch (preset) {
    case DatePreset::Today: return QStringLiteral("&Hoje");
    case DatePreset::Yesterday: return QStringLiteral("&Ontem");
    case DatePreset::ThisWeek: return QStringLiteral("&Esta semana");
    case DatePreset::LastWeek: return QStringLiteral("Semana &passada");
    case DatePreset::ThisMonth: return QStringLiteral("Este &mês");
    case DatePreset::LastMonth: return QStringLiteral("Mês p&assado");
    case DatePreset::ThisQuarter: return QStringLiteral("Este &trimestre");
    case DatePreset::ThisYear: return QStringLiteral("Este a&no");
    case DatePreset::Last12Months: return QStringLiteral("Últimos &12 meses");
  }
  return {};
}

// Deletes every ampersand, so "Mês p&assado" becomes "Mês passado"; a literal ampersand in a text
// would be lost too.
QString DatePresets::label(DatePreset preset) { return menuText(preset).remove(u'&'); }

Qt::DayOfWeek DatePresets::firstDayOfWeek(const QLocale& locale) {
  if (locale.language() == QLocale::Portuguese) return Qt::Monday;
  return locale.firstDayOfWeek();
}

namespace {
QDate startOfWeek(QDate day, Qt::DayOfWeek weekStart) {
  // Adding 7 keeps the remainder from going negative: Wednesday (3) in a week starting on Sunday
  // (7) gives (3 - 7 + 7) % 7 = 3 days back.
  const int back = (day.dayOfWeek() - int(weekStart) + 7) % 7;
  return day.addDays(-back);
}
QDate startOfMonth(QDate day) { return QDate(day.year(), day.month(), 1); }
QDate endOfMonth(QDate day) { return QDate(day.year(), day.month(), day.daysInMonth()); }
}  // namespace

DateRange DatePresets::rangeOf(DatePreset preset, QDate today, Qt::DayOfWeek weekStart) {
  switch (preset) {
    case DatePreset::Today: return {today, today};
    case DatePreset::Yesterday: return {today.addDays(-1), today.addDays(-1)};
    case DatePreset::ThisWeek: {
      const QDate start = startOfWeek(today, weekStart);
      return {start, start.addDays(6)};
    }
    case DatePreset::LastWeek: {
      const QDate start = startOfWeek(today, weekStart).addDays(-7);
      return {start, start.addDays(6)};
    }
    case DatePreset::ThisMonth: return {startOfMonth(today), endOfMonth(today)};
    case DatePreset::LastMonth: {
      // The day before the first of this month is the last of the previous one, across years too:
      // 15 January 2024 gives 31 December 2023.
      const QDate previous = startOfMonth(today).addDays(-1);
      return {startOfMonth(previous), previous};
    }
    case DatePreset::ThisQuarter: {
      // Integer division drops to the quarter's first month: August gives (8 - 1) / 3 * 3 + 1 = 7,
      // so July to September.
      const int firstMonth = (today.month() - 1) / 3 * 3 + 1;
      const QDate start(today.year(), firstMonth, 1);
      return {start, endOfMonth(start.addMonths(2))};
    }
    case DatePreset::ThisYear: return {QDate(today.year(), 1, 1), QDate(today.year(), 12, 31)};
    case DatePreset::Last12Months: return {today.addMonths(-12).addDays(1), today};
  }
  return {};
}
