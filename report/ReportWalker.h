#pragma once

#include "CompiledLayout.h"
#include "RowSpool.h"
#include "Totals.h"

#include <vector>

class RunProgress;

// What an output receives while the rows go by: the group breaks with their totals, each row,
// and the report's totals at the end.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void groupHeader(int level, const Row& firstRow) = 0;
  virtual void detail(const Row& row) = 0;
  virtual void groupFooter(int level, const Row& lastRow, const Totals& totals) = 0;
  virtual void summary(const Totals& totals) = 0;
};

// Finds the group breaks in rows given in order and keeps the totals of every open group.
class ReportWalker {
 public:
  ReportWalker(const CompiledLayout& layout, ReportSink& sink);

  void row(const Row& row);
  void finish();  // closes the open groups and gives the summary; nothing when there were no rows

  // What the walker carries from one row to the next. While the sink lays out a row's bands it
  // is still the state from before that row, so it can be taken there and a walk resumed from
  // that row on (a page drawn again from the spool).
  struct State {
    std::vector<Totals> totals;
    Totals report;
    Row last;
    bool started = false;
    quint64 chartGroups = 0;  // how many groups of the chart's level were opened
  };
  const State& state() const { return at_; }
  void restore(State state) { at_ = std::move(state); }

  // Reads every spooled row once and drives the sink; progress advances per row.
  static void walk(const CompiledLayout& layout, const RowSpool& spool, ReportSink& sink, RunProgress* progress);

 private:
  size_t firstChangedLevel(const Row& row) const;
  void close(size_t downTo);
  void add(Totals& totals, const Row& row, int level);

  const CompiledLayout& layout_;
  ReportSink& sink_;
  size_t levels_;
  State at_;
};
