/*
 * Runs the composer on null canvases to count pages, and stores at intervals where the rows, the
 * walk and the layout stood. PageCounter::row() notes the place and the composer's state before
 * each row, the walker lays the row out, and a page begun meanwhile calls back into pageBegun(),
 * which builds its mark from those notes.
 */
#include "PageIndex.h"

#include <algorithm>

// Marks at pages 1, 17 and 33 send page 20 to the one at 17. The index must hold a mark, which
// PageCounter::finish() ensures by opening at least one page.
const PageIndex::Mark& PageIndex::markFor(int page) const {
  const auto after =
      std::upper_bound(marks_.begin(), marks_.end(), page, [](int p, const Mark& mark) { return p < mark.firstPage; });
  return after == marks_.begin() ? marks_.front() : *(after - 1);
}

namespace {
std::vector<ChartPoint>& chartPointsOf(ReportWalker::State& walk, const CompiledLayout& layout) {
  return layout.chartLevel() < 0 ? walk.report.points : walk.totals[static_cast<size_t>(layout.chartLevel())].points;
}
}  // namespace

// Takes only the first chartPointCount points, since later marks may have lengthened the shared
// list.
ReportWalker::State PageIndex::walkAt(const Mark& mark, const CompiledLayout& layout) {
  ReportWalker::State walk = mark.walk;
  if (mark.chartPoints)
    chartPointsOf(walk, layout)
        .assign(mark.chartPoints->begin(), mark.chartPoints->begin() + static_cast<qsizetype>(mark.chartPointCount));
  return walk;
}

class PageCounter::MarkingTarget : public PageTarget {
 public:
  explicit MarkingTarget(PageCounter& counter) : counter_(counter) {}
  std::unique_ptr<PageCanvas> beginPage() override {
    counter_.pageBegun(++pages_);
    return std::make_unique<NullCanvas>();
  }
  void endPage() override {}

 private:
  PageCounter& counter_;
  int pages_ = 0;
};

PageCounter::PageCounter(const CompiledLayout& layout, PageIndex::Marks marks)
    : layout_(layout),
      marks_(marks),
      target_(std::make_unique<MarkingTarget>(*this)),
      composer_(std::make_unique<PageComposer>(layout, context_, *target_)),
      walker_(std::make_unique<ReportWalker>(layout, *composer_)) {}

PageCounter::~PageCounter() = default;

void PageCounter::row(const Row& row, qint64 ordinal, qint64 offset) {
  ordinal_ = ordinal;
  offset_ = offset;
  before_ = composer_->state();
  walker_->row(row);
}

// Bands after the last row can open pages too, so a mark made here carries the row count as its
// next row.
PageIndex PageCounter::finish(qint64 rowCount, qint64 endOffset) {
  ordinal_ = rowCount;
  offset_ = endOffset;
  before_ = composer_->state();
  walker_->finish();
  composer_->finish();
  index_.pages_ = composer_->pageCount();
  return std::move(index_);
}

void PageCounter::pageBegun(int page) {
  if ((page - 1) % PageIndex::kPagesPerMark != 0) return;
  if (marks_ == PageIndex::Marks::FirstPageOnly && !index_.marks_.empty()) return;
  // The walker is still in the state from before the row (ReportWalker::State).
  PageIndex::Mark mark{page, ordinal_, offset_, walker_->state(), before_, nullptr, 0};
  if (layout_.hasChart()) {
    // A group's points only grow until the group ends: its marks share one copy of them,
    // each knowing how many were there, instead of a copy each.
    std::vector<ChartPoint>& points = chartPointsOf(mark.walk, layout_);
    if (!chartPoints_ || chartGroup_ != mark.walk.chartGroups) {
      chartPoints_ = std::make_shared<std::vector<ChartPoint>>();
      chartGroup_ = mark.walk.chartGroups;
    }
    // Appends only what is new: with 40 points shared and 55 in the walk, 15 are added, and the
    // earlier mark still reads its first 40.
    chartPoints_->insert(chartPoints_->end(), points.begin() + static_cast<qsizetype>(chartPoints_->size()), points.end());
    mark.chartPoints = chartPoints_;
    mark.chartPointCount = points.size();
    points = {};
  }
  index_.marks_.push_back(std::move(mark));
}
