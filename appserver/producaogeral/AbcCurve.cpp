#include "AbcCurve.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {
// Shares are ratios of rounded values; this absorbs the last-bit error of the division so that
// an item starting exactly on a boundary falls on the documented side of it.
constexpr double kShareTolerance = 1e-9;

// What the ranking compares first, packed: the branch's place among the branches (so that the
// sort compares a number where it would compare two texts) and the value.
struct RankKey {
  quint32 branchRank;
  quint32 item;
  double value;
};

// Items are ranked by branch, then by value from the largest, then by tree code; items equal in
// all three keep the order they came in.
std::vector<RankKey> rankKeys(const std::vector<AbcItem>& items) {
  QHash<QString, quint32> rankOf;
  std::vector<QString> branches;
  for (const AbcItem& i : items)
    if (!rankOf.contains(i.branch)) {
      rankOf.insert(i.branch, 0);
      branches.push_back(i.branch);
    }
  std::sort(branches.begin(), branches.end());
  for (size_t b = 0; b < branches.size(); ++b) rankOf[branches[b]] = static_cast<quint32>(b);
  std::vector<RankKey> keys(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    // Items of a branch mostly come together: its place is looked up once per run of it.
    const quint32 branchRank =
        i > 0 && items[i].branch == items[i - 1].branch ? keys[i - 1].branchRank : rankOf.value(items[i].branch);
    keys[i] = {branchRank, static_cast<quint32>(i), items[i].value};
  }
  std::sort(keys.begin(), keys.end(), [&items](const RankKey& x, const RankKey& y) {
    if (x.branchRank != y.branchRank) return x.branchRank < y.branchRank;
    if (x.value != y.value) return x.value > y.value;
    const QString& xCode = items[x.item].treeCode;
    const QString& yCode = items[y.item].treeCode;
    if (xCode != yCode) return xCode < yCode;
    return x.item < y.item;
  });
  return keys;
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
  const std::vector<RankKey> keys = rankKeys(items);
  std::vector<AbcItem> ranked;
  ranked.reserve(items.size());
  for (const RankKey& k : keys) ranked.push_back(std::move(items[k.item]));
  items = std::move(ranked);
  // The branches' runs, found on the ranking's numbers rather than by comparing texts.
  size_t first = 0;
  while (first < items.size()) {
    size_t last = first + 1;
    while (last < items.size() && keys[last].branchRank == keys[first].branchRank) ++last;
    classifyBranch(items.begin() + first, items.begin() + last, thresholds);
    first = last;
  }
}
