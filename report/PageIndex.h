#pragma once

#include "PageComposer.h"
#include "ReportWalker.h"

#include <functional>
#include <memory>
#include <vector>

// The pages of a run as counted while its rows were read, with a mark every few pages: the
// place in the spool and the state of the walk and of the composer there. Any page can be drawn
// again from the mark before it, so a preview keeps no page it does not show. An output written
// from the first page to the last needs the first mark alone, which keeps what the index holds
// the same for a run of any length.
class PageIndex {
 public:
  static constexpr int kPagesPerMark = 16;
  enum class Marks { EveryFewPages, FirstPageOnly };

  struct Mark {
    int firstPage = 1;         // composing on from here opens this page first
    qint64 row = 0;            // the ordinal of the row to read next (the row count: only the end is left)
    qint64 offset = 0;         // where that row starts in the spool
    ReportWalker::State walk;  // without the chart's points, kept once per group (below)
    PageComposer::State composer;
    std::shared_ptr<const std::vector<ChartPoint>> chartPoints;
    size_t chartPointCount = 0;
  };

  int pageCount() const { return pages_; }
  size_t markCount() const { return marks_.size(); }
  // The last mark at or before the page.
  const Mark& markFor(int page) const;
  // The walk's state at a mark, the chart's points of its open group included.
  static ReportWalker::State walkAt(const Mark& mark, const CompiledLayout& layout);

 private:
  friend class PageCounter;
  std::vector<Mark> marks_;
  int pages_ = 0;
};

// Counts the pages while the rows come in, and marks the index on the way.
class PageCounter {
 public:
  PageCounter(const CompiledLayout& layout, PageIndex::Marks marks);
  ~PageCounter();
  PageCounter(const PageCounter&) = delete;
  PageCounter& operator=(const PageCounter&) = delete;

  // The row with its ordinal and where it starts in the spool.
  void row(const Row& row, qint64 ordinal, qint64 offset);
  PageIndex finish(qint64 rowCount, qint64 endOffset);
  size_t marksMade() const { return index_.marks_.size(); }

 private:
  class MarkingTarget;
  void pageBegun(int page);

  const CompiledLayout& layout_;
  PageIndex::Marks marks_;
  PageContext context_;
  std::unique_ptr<MarkingTarget> target_;
  std::unique_ptr<PageComposer> composer_;
  std::unique_ptr<ReportWalker> walker_;
  PageIndex index_;
  // The place and the composer's state before the row being laid out.
  qint64 ordinal_ = 0;
  qint64 offset_ = 0;
  PageComposer::State before_;
  // The points of the chart's open group, shared by its marks.
  std::shared_ptr<std::vector<ChartPoint>> chartPoints_;
  quint64 chartGroup_ = 0;
};
