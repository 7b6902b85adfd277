/*
 * Builds the closing lines of a group or report as a label plus pointers into the caller's Totals
 * and CompiledLayout, so both must outlive the returned lines. The label comes from a template
 * rendered on a row. The main line is pushed first, then addBreakdown appends one line per entry
 * of byCategory.
 */
#include "TotalsLines.h"

namespace {
void addBreakdown(std::vector<TotalsLine>& lines, const CompiledLayout& layout, const CompiledBreakdown& breakdown,
                  const Row& sampleRow, const Totals& totals, const std::vector<bool>& shown) {
  if (breakdown.field < 0) return;
  for (const auto& [category, accumulator] : totals.byCategory) {
    // Overwriting the breakdown field in a copy lets the label template print this category
    // instead of the last row's.
    Row sample = sampleRow;
    sample[static_cast<size_t>(breakdown.field)] = Cell::ofText(category);
    lines.push_back(
        {TotalsLine::Kind::Breakdown, breakdown.label.render(sample, layout, accumulator.rows), &accumulator, &shown, category});
  }
}
}  // namespace

std::vector<TotalsLine> TotalsLines::ofGroup(const CompiledLayout& layout, int level, const Row& lastRow, const Totals& totals) {
  const CompiledGroup& group = layout.groups()[static_cast<size_t>(level)];
  std::vector<TotalsLine> lines;
  // A breakdown alone still yields a Footer line, whose label may be empty.
  if (group.footer.isEmpty() && group.breakdown.field < 0) return lines;
  lines.push_back({TotalsLine::Kind::Footer, group.footer.render(lastRow, layout), &totals.all, &group.totalsShown});
  addBreakdown(lines, layout, group.breakdown, lastRow, totals, group.totalsShown);
  return lines;
}

std::vector<TotalsLine> TotalsLines::ofReport(const CompiledLayout& layout, const Totals& totals) {
  std::vector<TotalsLine> lines;
  if (!layout.definition().layout.summary.present) return lines;
  const Row none(static_cast<size_t>(layout.schema().size()));
  lines.push_back(
      {TotalsLine::Kind::Summary, layout.summaryLabel().render(none, layout), &totals.all, &layout.summaryTotalsShown()});
  addBreakdown(lines, layout, layout.summaryBreakdown(), none, totals, layout.summaryTotalsShown());
  return lines;
}
