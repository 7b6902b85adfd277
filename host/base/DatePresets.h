#pragma once

#include <QDate>
#include <QList>
#include <QLocale>
#include <QString>

// The periods a date-range pair of a report screen can be filled with in one step.
enum class DatePreset { Today, Yesterday, ThisWeek, LastWeek, ThisMonth, LastMonth, ThisQuarter, ThisYear, Last12Months };

struct DateRange {
  QDate from;
  QDate to;
  bool operator==(const DateRange&) const = default;
};

namespace DatePresets {

// Every preset, in the order the menus list them.
const QList<DatePreset>& all();
// The menu text, with its accelerator ("&Hoje"), and the same text without it.
QString menuText(DatePreset preset);
QString label(DatePreset preset);

// The week's first day in a locale. Portuguese weeks start on Monday, as the calendar of Brazilian
// business does (the locale data says Sunday); other locales keep their own.
Qt::DayOfWeek firstDayOfWeek(const QLocale& locale);

// The period of a preset seen from a day. Weeks, months, quarters and years are whole calendar
// periods, the current one included to its end; "last 12 months" ends today and starts the day
// after the same day a year before (on 29 February, 1 March of the year before).
DateRange rangeOf(DatePreset preset, QDate today, Qt::DayOfWeek weekStart);

}  // namespace DatePresets
