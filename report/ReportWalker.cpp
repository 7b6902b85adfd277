#include "ReportWalker.h"

#include "CellFormat.h"
#include "RunProgress.h"

ReportWalker::ReportWalker(const CompiledLayout& layout, ReportSink& sink)
    : layout_(layout), sink_(sink), levels_(layout.groups().size()), totals_(levels_) {}

void ReportWalker::row(const Row& row) {
  if (!started_) {
    open(0, row);
    started_ = true;
  } else if (const size_t level = firstChangedLevel(row); level < levels_) {
    close(level);
    open(level, row);
  }
  for (size_t level = 0; level < levels_; ++level) add(totals_[level], row, static_cast<int>(level));
  add(report_, row, -1);
  sink_.detail(row);
  last_ = row;
}

void ReportWalker::finish() {
  if (!started_) return;
  close(0);
  sink_.summary(report_);
}

size_t ReportWalker::firstChangedLevel(const Row& row) const {
  for (size_t level = 0; level < levels_; ++level)
    for (int key : layout_.groups()[level].keys)
      if (!(row[static_cast<size_t>(key)] == last_[static_cast<size_t>(key)])) return level;
  return levels_;
}

void ReportWalker::open(size_t from, const Row& row) {
  for (size_t level = from; level < levels_; ++level) {
    totals_[level] = Totals{};
    sink_.groupHeader(static_cast<int>(level), row);
  }
}

void ReportWalker::close(size_t downTo) {
  for (size_t level = levels_; level-- > downTo;) sink_.groupFooter(static_cast<int>(level), last_, totals_[level]);
}

void ReportWalker::add(Totals& totals, const Row& row, int level) {
  totals.all.add(row, layout_);
  const CompiledBreakdown& breakdown =
      level < 0 ? layout_.summaryBreakdown() : layout_.groups()[static_cast<size_t>(level)].breakdown;
  if (breakdown.field >= 0) totals.byCategory[CellFormat::natural(row[static_cast<size_t>(breakdown.field)])].add(row, layout_);
  if (layout_.hasChart() && layout_.chartLevel() == level)
    totals.points.push_back({row[static_cast<size_t>(layout_.chartValueField())].asNumber(),
                             CellFormat::natural(row[static_cast<size_t>(layout_.chartClassField())])});
}

void ReportWalker::walk(const CompiledLayout& layout, RowSpool& spool, ReportSink& sink, RunProgress* progress) {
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
