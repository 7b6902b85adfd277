#include "PageIndex.h"

#include <algorithm>

const PageIndex::Mark& PageIndex::markFor(int page) const {
  const auto after = std::upper_bound(marks_.begin(), marks_.end(), page,
                                      [](int p, const Mark& mark) { return p < mark.firstPage; });
  return after == marks_.begin() ? marks_.front() : *(after - 1);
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

PageCounter::PageCounter(const CompiledLayout& layout)
    : target_(std::make_unique<MarkingTarget>(*this)),
      composer_(std::make_unique<PageComposer>(layout, context_, *target_)),
      walker_(std::make_unique<ReportWalker>(layout, *composer_)) {}

PageCounter::~PageCounter() = default;

void PageCounter::row(const Row& row, qint64 ordinal, qint64 offset) {
  ordinal_ = ordinal;
  offset_ = offset;
  before_ = composer_->state();
  walker_->row(row);
}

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
  // The walker is still in the state from before the row (ReportWalker::State).
  index_.marks_.push_back({page, ordinal_, offset_, walker_->state(), before_});
}
