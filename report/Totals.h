#pragma once

#include "Cell.h"

#include <QString>

#include <map>
#include <vector>

class CompiledLayout;
struct CompiledColumn;

// Running totals of a group or of the whole report.
struct Accumulator {
  qint64 rows = 0;
  std::vector<double> sums;    // by field index; only the fields the layout sums
  std::vector<qint64> counts;  // by field index: rows where the field is not null

  void add(const Row& row, const CompiledLayout& layout);
  // What a footer prints under the column: its sum, its count or the ratio of two sums.
  Cell totalOf(const CompiledColumn& column) const;
};

struct ChartPoint {
  double value = 0;
  QString category;
  QString key;    // the item: its first column's value
  QString label;  // the item as the chart's tooltip names it: its first column, then its second
};

struct Totals {
  Accumulator all;
  std::map<QString, Accumulator> byCategory;  // the breakdown, ordered by its value
  std::vector<ChartPoint> points;             // only where the chart is drawn
};
