#include "DatePresets.h"

#include <gtest/gtest.h>

namespace {

QDate d(const char* text) { return QDate::fromString(QString::fromLatin1(text), QStringLiteral("dd/MM/yyyy")); }

struct Case {
  const char* today;
  DatePreset preset;
  const char* from;
  const char* to;
};

// The periods seen from the days where they turn: month, quarter and year ends, 29 February, a
// Sunday and a Monday (weeks start on Monday).
TEST(DatePresets, PeriodsAtTheEndsOfMonthsQuartersAndYears) {
  const Case cases[] = {
      // 31/12/2025 is a Wednesday, the last day of a year and of a quarter.
      {"31/12/2025", DatePreset::Today, "31/12/2025", "31/12/2025"},
      {"31/12/2025", DatePreset::ThisWeek, "29/12/2025", "04/01/2026"},
      {"31/12/2025", DatePreset::ThisMonth, "01/12/2025", "31/12/2025"},
      {"31/12/2025", DatePreset::ThisQuarter, "01/10/2025", "31/12/2025"},
      {"31/12/2025", DatePreset::ThisYear, "01/01/2025", "31/12/2025"},
      {"31/12/2025", DatePreset::Last12Months, "01/01/2025", "31/12/2025"},
      // 01/01/2026, a Thursday: yesterday, last week and last month lie in the year before.
      {"01/01/2026", DatePreset::Yesterday, "31/12/2025", "31/12/2025"},
      {"01/01/2026", DatePreset::LastWeek, "22/12/2025", "28/12/2025"},
      {"01/01/2026", DatePreset::LastMonth, "01/12/2025", "31/12/2025"},
      {"01/01/2026", DatePreset::ThisQuarter, "01/01/2026", "31/03/2026"},
      {"01/01/2026", DatePreset::Last12Months, "02/01/2025", "01/01/2026"},
      // 31/03/2026 ends the first quarter; 01/04/2026 starts the second.
      {"31/03/2026", DatePreset::ThisQuarter, "01/01/2026", "31/03/2026"},
      {"31/03/2026", DatePreset::LastMonth, "01/02/2026", "28/02/2026"},
      {"01/04/2026", DatePreset::ThisQuarter, "01/04/2026", "30/06/2026"},
      {"30/09/2026", DatePreset::ThisQuarter, "01/07/2026", "30/09/2026"},
      // 29/02/2024, a Thursday of a leap year.
      {"29/02/2024", DatePreset::Today, "29/02/2024", "29/02/2024"},
      {"29/02/2024", DatePreset::ThisMonth, "01/02/2024", "29/02/2024"},
      {"29/02/2024", DatePreset::LastMonth, "01/01/2024", "31/01/2024"},
      {"29/02/2024", DatePreset::ThisWeek, "26/02/2024", "03/03/2024"},
      {"29/02/2024", DatePreset::Last12Months, "01/03/2023", "29/02/2024"},
      {"01/03/2024", DatePreset::Yesterday, "29/02/2024", "29/02/2024"},
      {"01/03/2024", DatePreset::LastMonth, "01/02/2024", "29/02/2024"},
      {"28/02/2025", DatePreset::Last12Months, "29/02/2024", "28/02/2025"},
      {"01/03/2025", DatePreset::Last12Months, "02/03/2024", "01/03/2025"},
      // A Sunday ends its week; the Monday after starts the next one.
      {"04/01/2026", DatePreset::ThisWeek, "29/12/2025", "04/01/2026"},
      {"05/01/2026", DatePreset::ThisWeek, "05/01/2026", "11/01/2026"},
      {"05/01/2026", DatePreset::LastWeek, "29/12/2025", "04/01/2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + " " + DatePresets::label(c.preset).toStdString());
    const DateRange range = DatePresets::rangeOf(c.preset, d(c.today), Qt::Monday);
    EXPECT_EQ(range.from, d(c.from)) << range.from.toString(Qt::ISODate).toStdString();
    EXPECT_EQ(range.to, d(c.to)) << range.to.toString(Qt::ISODate).toStdString();
  }
}

TEST(DatePresets, WeeksStartOnMondayInPortugueseAndFollowOtherLocales) {
  EXPECT_EQ(DatePresets::firstDayOfWeek(QLocale(QLocale::Portuguese, QLocale::Brazil)), Qt::Monday);
  EXPECT_EQ(DatePresets::firstDayOfWeek(QLocale(QLocale::English, QLocale::UnitedStates)), Qt::Sunday);
  // The same Wednesday, in a week that starts on Sunday.
  EXPECT_EQ(DatePresets::rangeOf(DatePreset::ThisWeek, d("31/12/2025"), Qt::Sunday),
            (DateRange{d("28/12/2025"), d("03/01/2026")}));
}

}  // namespace
