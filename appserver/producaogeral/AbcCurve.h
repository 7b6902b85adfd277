#pragma once

#include "ServerSettings.h"

#include <QString>

#include <vector>

// One raw material of one branch on the ABC consumption curve.
struct AbcItem {
  QString branch;
  QString treeCode;  // CDARVPROD, which breaks ties between equal values
  double quantity = 0;
  double value = 0;   // consumption value; negative when returns outweigh consumption
  size_t source = 0;  // the caller's index of the row the item stands for

  // Filled in by classify().
  double branchTotal = 0;
  double share = 0;        // percent of the branch total
  double shareBefore = 0;  // cumulative percent of the items ranked above this one
  QChar curve;
};

// The ABC curve of each branch. Items are ranked by branch, then by value from the largest,
// then by tree code. An item belongs to A while the cumulative share of the items ranked above
// it is below threshold A, to B while it is below A + B, and to C otherwise, so the item that
// crosses a boundary still belongs to the class it started in and a single item is A. An item
// whose value is zero or negative is C. When a branch's total is zero or negative there is no
// curve to draw: every share is 0 and every item is C.
namespace AbcCurve {
void classify(std::vector<AbcItem>& items, const AbcThresholds& thresholds);

// Values are carried to this many decimals, so engines that add in different orders agree.
constexpr int kDecimals = 6;
double roundValue(double value);
}  // namespace AbcCurve
