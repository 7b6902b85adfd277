/*
 * Turns cells into Brazilian text, choosing by the cell's kind first and by the column's format
 * second; natural also serves cell for whole-number and text columns.
 */
#include "CellFormat.h"

#include "CellConv.h"

#include <QDateTime>

QString CellFormat::date(TDateTime value) { return DateTimeConv::toDate(value).toString(QStringLiteral("dd/MM/yyyy")); }

QString CellFormat::dateTime(const QDateTime& value) { return value.toString(QStringLiteral("dd/MM/yyyy HH:mm")); }

QString CellFormat::cell(const Cell& c, ColumnFormat format, int decimals, Grouping grouping) {
  switch (c.kind) {
    case Cell::Kind::Null: return {};
    case Cell::Kind::Date: return date(c.number);
    case Cell::Kind::Text: {
      TDateTime d = 0;
      // A text that does not parse as a date prints unchanged, so nothing in the data is hidden.
      if (format == ColumnFormat::Date && CellConv::parseIsoDate(c.text, &d)) return date(d);
      return c.text;
    }
    case Cell::Kind::Number:
      switch (format) {
        case ColumnFormat::Number: return BrazilianNumber::fixed(c.number, decimals, grouping);
        case ColumnFormat::Date: return date(c.number);
        case ColumnFormat::Integer:
        case ColumnFormat::Text: return natural(c);
      }
  }
  return {};
}

QString CellFormat::natural(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Null: return {};
    case Cell::Kind::Text: {
      // SQLite keeps dates as ISO text; a bare ISO date prints as the date it is.
      TDateTime d = 0;
      // The length test keeps "2024-03-05 10:30" as it is, while "2024-03-05" becomes 05/03/2024.
      if (c.text.size() == 10 && CellConv::parseIsoDate(c.text, &d)) return date(d);
      return c.text;
    }
    case Cell::Kind::Date: return date(c.number);
    case Cell::Kind::Number:
      // Below 1e15 a whole double is exact and fits a qlonglong, so 1500 prints as "1500"; 2.5 and
      // non-finite values go to fixed.
      if (std::isfinite(c.number) && c.number == std::floor(c.number) && std::abs(c.number) < 1e15)
        return QString::number(static_cast<qlonglong>(c.number));
      return BrazilianNumber::fixed(c.number, 2);
  }
  return {};
}
