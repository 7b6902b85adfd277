/*
 * Turns rows already ordered by their group keys into headers, details, footers and a summary for
 * a sink. Each row is compared with the one before it; a changed key ends that group and those
 * nested in it before new ones open. Group and report totals grow side by side, so one pass is
 * enough, and finish() must follow the last row to close what is still open.
 */
#include "ReportWalker.h"

#include "CellFormat.h"
#include "RunProgress.h"

ReportWalker::ReportWalker(const CompiledLayout& layout, ReportSink& sink)
    : layout_(layout), sink_(sink), levels_(layout.groups().size()) {
  at_.totals.resize(levels_);
}

void ReportWalker::row(const Row& row) {
  size_t opened = levels_;
  if (!at_.started) {
    opened = 0;
  } else if (const size_t level = firstChangedLevel(row); level < levels_) {
    // Comes before the headers and resets below, as the footers need the ended groups' last row
    // and totals.
    close(level);
    opened = level;
  }
  for (size_t level = opened; level < levels_; ++level) sink_.groupHeader(static_cast<int>(level), row);
  sink_.detail(row);
  // The state changes only once the row's bands are laid out (see State).
  for (size_t level = opened; level < levels_; ++level) at_.totals[level] = Totals{};
  // With two groups and the chart at level 1, a change in group 0 counts, since group 1 reopens
  // too; without a change opened is 2 and nothing counts.
  if (layout_.hasChart() && layout_.chartLevel() >= static_cast<int>(opened)) ++at_.chartGroups;
  at_.started = true;
  for (size_t level = 0; level < levels_; ++level) add(at_.totals[level], row, static_cast<int>(level));
  add(at_.report, row, -1);
  at_.last = row;
}

void ReportWalker::finish() {
  if (!at_.started) return;
  close(0);
  sink_.summary(at_.report);
}

size_t ReportWalker::firstChangedLevel(const Row& row) const {
  for (size_t level = 0; level < levels_; ++level)
    for (int key : layout_.groups()[level].keys)
      if (!(row[static_cast<size_t>(key)] == at_.last[static_cast<size_t>(key)])) return level;
  return levels_;
}

void ReportWalker::close(size_t downTo) {
  // Innermost first: with three levels and downTo 1, it closes 2, then 1.
  for (size_t level = levels_; level-- > downTo;) sink_.groupFooter(static_cast<int>(level), at_.last, at_.totals[level]);
}

// Level -1 is the whole report, with the summary's breakdown.
void ReportWalker::add(Totals& totals, const Row& row, int level) {
  totals.all.add(row, layout_);
  const CompiledBreakdown& breakdown =
      level < 0 ? layout_.summaryBreakdown() : layout_.groups()[static_cast<size_t>(level)].breakdown;
  if (breakdown.field >= 0) totals.byCategory[CellFormat::natural(row[static_cast<size_t>(breakdown.field)])].add(row, layout_);
  if (layout_.hasChart() && layout_.chartLevel() == level) {
    ChartPoint point{row[static_cast<size_t>(layout_.chartValueField())].asNumber(),
                     CellFormat::natural(row[static_cast<size_t>(layout_.chartClassField())]),
                     {},
                     {}};
    const auto& columns = layout_.columns();
    if (!columns.empty()) point.key = point.label = CellFormat::natural(row[static_cast<size_t>(columns[0].field)]);
    // Text columns "12" and "Ana" give the key "12" and the label "12 - Ana".
    if (columns.size() > 1 && columns[1].def->format == ColumnFormat::Text)
      point.label += QStringLiteral(" - ") + CellFormat::natural(row[static_cast<size_t>(columns[1].field)]);
    totals.points.push_back(std::move(point));
  }
}

void ReportWalker::walk(const CompiledLayout& layout, const RowSpool& spool, ReportSink& sink, RunProgress* progress) {
  ReportWalker walker(layout, sink);
  auto reader = spool.reader();
  Row row;
  qint64 done = 0;
  while (reader->next(row)) {
    walker.row(row);
    if (progress) progress->advance(++done);
  }
  walker.finish();
}
