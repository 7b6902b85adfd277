/*
 * Adds up rows field by field and works out from those sums and counts the cell a footer shows for
 * a column.
 */
#include "Totals.h"

#include "CompiledLayout.h"

void Accumulator::add(const Row& row, const CompiledLayout& layout) {
  const size_t n = row.size();
  // The first row sets the size, one slot per field, so field indexes work directly.
  if (counts.size() != n) {
    counts.assign(n, 0);
    sums.assign(n, 0.0);
  }
  ++rows;
  for (size_t i = 0; i < n; ++i)
    if (!row[i].isNull()) ++counts[i];
  for (int field : layout.summedFields()) sums[static_cast<size_t>(field)] += row[static_cast<size_t>(field)].asNumber();
}

Cell Accumulator::totalOf(const CompiledColumn& column) const {
  // Before any row the vectors are empty, and the total is 0.
  const auto at = [](const auto& values, int field) { return values.empty() ? 0 : values[static_cast<size_t>(field)]; };
  switch (column.def->total) {
    case ColumnTotal::None: return Cell::null();
    case ColumnTotal::Sum: return Cell::ofNumber(at(sums, column.field));
    case ColumnTotal::Count: return Cell::ofNumber(static_cast<double>(at(counts, column.field)));
    case ColumnTotal::Ratio: {
      // A percentage of two sums, not an average of row ratios: 30 over 120 gives 25. A zero
      // denominator gives 0.
      const double denominator = at(sums, column.denominator);
      return Cell::ofNumber(denominator == 0 ? 0.0 : 100.0 * at(sums, column.numerator) / denominator);
    }
  }
  return Cell::null();
}
