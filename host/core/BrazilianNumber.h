#pragma once

#include <QString>

#include <optional>

// Numbers as a Brazilian user reads and writes them (1.234,56), in one place: the reports' cells,
// the data sets' display texts and the values typed into parameters all go through here.
namespace BrazilianNumber {
enum class Grouping { Grouped, Plain };

// A fixed count of decimals: "1.234,56", or "1234,56" without grouping (CSV, so that a
// spreadsheet reads the number back).
QString fixed(double value, int decimals, Grouping grouping = Grouping::Grouped);

// Up to 15 significant digits and no grouping, as a data set shows a float field: "1234,5".
QString shortest(double value);

// A number as the screen or a person writes it: "1234.5", "1234,5" or "1.234,5"; nothing when
// the text is no number.
std::optional<double> parse(const QString& text);
}  // namespace BrazilianNumber
