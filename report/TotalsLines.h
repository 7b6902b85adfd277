#pragma once

#include "CompiledLayout.h"
#include "Totals.h"

#include <vector>

// The lines that close a group or the report, the same for every output: the footer or summary
// line with the totals, then one line per value of the breakdown field with its count and totals.
struct TotalsLine {
  enum class Kind { Footer, Breakdown, Summary };
  Kind kind;
  QString label;
  const Accumulator* totals;
  const std::vector<bool>* shown;  // by column: whether its total is printed
  QString category;                // a breakdown line's value of the breakdown field

  bool showsColumn(size_t column) const { return (*shown)[column]; }
};

namespace TotalsLines {
// Empty when the group has neither a footer nor a breakdown.
std::vector<TotalsLine> ofGroup(const CompiledLayout& layout, int level, const Row& lastRow, const Totals& totals);
// Empty when the report has no summary.
std::vector<TotalsLine> ofReport(const CompiledLayout& layout, const Totals& totals);
}  // namespace TotalsLines
