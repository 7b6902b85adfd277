#pragma once

#include "BrazilianNumber.h"
#include "Cell.h"
#include "ReportDefinition.h"

#include <QString>

// Values as a Brazilian reader expects them: 1.234,56 (BrazilianNumber) and dd/MM/yyyy. Pages
// and spreadsheets' texts group thousands; CSV does not, so a spreadsheet reads the numbers back.
namespace CellFormat {
using Grouping = BrazilianNumber::Grouping;

QString date(TDateTime value);             // dd/MM/yyyy
QString dateTime(const QDateTime& value);  // dd/MM/yyyy HH:mm

// A cell under a column's format.
QString cell(const Cell& cell, ColumnFormat format, int decimals, Grouping grouping = Grouping::Grouped);
// A cell with no column of its own (a field in a header template).
QString natural(const Cell& cell);
}  // namespace CellFormat
