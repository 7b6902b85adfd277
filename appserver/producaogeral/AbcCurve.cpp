#include "AbcCurve.h"

#include <algorithm>
#include <cmath>

namespace {
// Shares are ratios of rounded values; this absorbs the last-bit error of the division so that
// an item starting exactly on a boundary falls on the documented side of it.
constexpr double kShareTolerance = 1e-9;

bool ranksBefore(const AbcItem& x, const AbcItem& y) {
  if (x.branch != y.branch) return x.branch < y.branch;
  if (x.value != y.value) return x.value > y.value;
  return x.treeCode < y.treeCode;
}

void classifyBranch(std::vector<AbcItem>::iterator first, std::vector<AbcItem>::iterator last, const AbcThresholds& t) {
  double total = 0;
  for (auto it = first; it != last; ++it) total += it->value;
  total = AbcCurve::roundValue(total);
  double running = 0;
  for (auto it = first; it != last; ++it) {
    it->branchTotal = total;
    if (total > 0) {
      it->share = 100.0 * it->value / total;
      it->shareBefore = 100.0 * running / total;
    } else {
      it->share = 0;
      it->shareBefore = 0;
    }
    running += it->value;
    if (total <= 0 || it->value <= 0)
      it->curve = u'C';
    else if (it->shareBefore < t.a - kShareTolerance)
      it->curve = u'A';
    else if (it->shareBefore < t.a + t.b - kShareTolerance)
      it->curve = u'B';
    else
      it->curve = u'C';
  }
}
}  // namespace

double AbcCurve::roundValue(double value) {
  const double scale = std::pow(10.0, kDecimals);
  const double rounded = std::round(value * scale) / scale;
  return rounded == 0 ? 0.0 : rounded;  // no negative zero in the answer
}

void AbcCurve::classify(std::vector<AbcItem>& items, const AbcThresholds& thresholds) {
  std::sort(items.begin(), items.end(), ranksBefore);
  auto first = items.begin();
  while (first != items.end()) {
    auto last = std::find_if(first, items.end(), [&](const AbcItem& i) { return i.branch != first->branch; });
    classifyBranch(first, last, thresholds);
    first = last;
  }
}
