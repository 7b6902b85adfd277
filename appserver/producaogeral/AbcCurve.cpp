#include "AbcCurve.h"

#include "ParallelChunks.h"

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
// all three keep the order they came in. The keys are first put in branch order (a counting sort,
// which keeps the order they came in), then each branch's run is sorted on a thread of its own.
std::vector<RankKey> rankKeys(const std::vector<AbcItem>& items) {
  QHash<QString, quint32> rankOf;
  std::vector<QString> branches;
  for (size_t i = 0; i < items.size(); ++i)
    if ((i == 0 || items[i].branch != items[i - 1].branch) && !rankOf.contains(items[i].branch)) {
      rankOf.insert(items[i].branch, 0);
      branches.push_back(items[i].branch);
    }
  std::sort(branches.begin(), branches.end());
  for (size_t b = 0; b < branches.size(); ++b) rankOf[branches[b]] = static_cast<quint32>(b);

  std::vector<quint32> rankOfItem(items.size());
  std::vector<size_t> runStart(branches.size() + 1, 0);
  for (size_t i = 0; i < items.size(); ++i) {
    // Items of a branch mostly come together: its place is looked up once per run of it.
    rankOfItem[i] = i > 0 && items[i].branch == items[i - 1].branch ? rankOfItem[i - 1] : rankOf.value(items[i].branch);
    ++runStart[rankOfItem[i] + 1];
  }
  for (size_t b = 1; b < runStart.size(); ++b) runStart[b] += runStart[b - 1];
  std::vector<RankKey> keys(items.size());
  std::vector<size_t> next(runStart.begin(), runStart.end() - 1);
  for (size_t i = 0; i < items.size(); ++i)
    keys[next[rankOfItem[i]]++] = {rankOfItem[i], static_cast<quint32>(i), items[i].value};

  const auto byValueThenTreeCode = [&items](const RankKey& x, const RankKey& y) {
    if (x.value != y.value) return x.value > y.value;
    const QString& xCode = items[x.item].treeCode;
    const QString& yCode = items[y.item].treeCode;
    if (xCode != yCode) return xCode < yCode;
    return x.item < y.item;
  };
  ParallelChunks::forEach(branches.size(), ParallelChunks::cpusAvailable(), 1, [&](size_t first, size_t last) {
    for (size_t b = first; b < last; ++b)
      std::sort(keys.begin() + runStart[b], keys.begin() + runStart[b + 1], byValueThenTreeCode);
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
