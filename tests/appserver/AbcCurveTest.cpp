/*
 * Pins how AbcCurve::classify ranks items and gives each its share, letter and branch total, and
 * how roundValue carries values to six decimals. The tests build a vector of items, let classify
 * sort and fill it in place, and then compare by position, so each expected list checks the
 * ranking too. The classify calls use the default AbcThresholds, whose limits the cases put at 80%
 * and 95%.
 */
#include "AbcCurve.h"

#include <gtest/gtest.h>

namespace {
struct Expected {
  const char* treeCode;
  double share;
  char curve;
};

std::vector<AbcItem> itemsOf(const std::vector<std::pair<const char*, double>>& values, const char* branch = "0001") {
  std::vector<AbcItem> items;
  for (const auto& [code, value] : values) {
    AbcItem i;
    i.branch = QString::fromLatin1(branch);
    i.treeCode = QString::fromLatin1(code);
    i.value = value;
    items.push_back(i);
  }
  return items;
}
}  // namespace

// The letter depends on the share accumulated before an item, without its own. In the tie case the
// ranking is 60, 20, 20, so the items start at 0%, 60% and 80% and get A, A and B: a start of
// exactly 80% is already past A.
TEST(AbcCurve, ClassesFollowTheShareBeforeEachItem) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> values;
    std::vector<Expected> expected;  // in ranking order
  };
  // Values of zero or below are C wherever they start, yet a return still counts in the total: 50
  // + 20 - 5 = 65, so the second item starts at about 76.9% and stays A. In binary 0.7 + 0.1 comes
  // out just under 0.8, but the third of the tenths must still start at 80% and be B.
  const std::vector<Case> cases{
      {"single item", {{"1", 10}}, {{"1", 100, 'A'}}},
      {"tie straddling 80%, broken by tree code",
       {{"3", 20}, {"1", 60}, {"2", 20}},
       {{"1", 60, 'A'}, {"2", 20, 'A'}, {"3", 20, 'B'}}},
      {"exactly on 95% is C", {{"1", 80}, {"2", 15}, {"3", 5}}, {{"1", 80, 'A'}, {"2", 15, 'B'}, {"3", 5, 'C'}}},
      {"the item that crosses 80% stays A", {{"1", 90}, {"2", 6}, {"3", 4}}, {{"1", 90, 'A'}, {"2", 6, 'B'}, {"3", 4, 'C'}}},
      {"shares of tenths land on the boundary",
       {{"1", 0.7}, {"2", 0.1}, {"3", 0.1}, {"4", 0.1}},
       {{"1", 70, 'A'}, {"2", 10, 'A'}, {"3", 10, 'B'}, {"4", 10, 'B'}}},
      {"total of zero", {{"1", 10}, {"2", -10}}, {{"1", 0, 'C'}, {"2", 0, 'C'}}},
      {"negative total", {{"1", 5}, {"2", -10}}, {{"1", 0, 'C'}, {"2", 0, 'C'}}},
      {"a return is C and lowers the total",
       {{"1", 50}, {"2", 20}, {"3", -5}},
       {{"1", 50 * 100 / 65.0, 'A'}, {"2", 20 * 100 / 65.0, 'A'}, {"3", -5 * 100 / 65.0, 'C'}}},
      {"no cost at all is C", {{"2", 0}, {"1", 10}}, {{"1", 100, 'A'}, {"2", 0, 'C'}}},
  };
  for (const Case& c : cases) {
    std::vector<AbcItem> items = itemsOf(c.values);
    AbcCurve::classify(items, AbcThresholds{});
    // Stops on a size mismatch, because the loop indexes both lists by the same position.
    ASSERT_EQ(items.size(), c.expected.size()) << c.name;
    for (size_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(items[i].treeCode, QString::fromLatin1(c.expected[i].treeCode)) << c.name << " #" << i;
      EXPECT_NEAR(items[i].share, c.expected[i].share, 1e-9) << c.name << " #" << i;
      EXPECT_EQ(items[i].curve, QChar::fromLatin1(c.expected[i].curve)) << c.name << " #" << i;
    }
  }
}

// One total for both branches, 200, would give the same letters (starts of 0%, 50% and 97.5%), so
// the branchTotal checks are what prove the totals separate.
TEST(AbcCurve, EachBranchHasItsOwnCurveAndTotal) {
  std::vector<AbcItem> items = itemsOf({{"1", 5}, {"2", 95}}, "0002");
  for (AbcItem& i : itemsOf({{"1", 100}}, "0001")) items.push_back(i);
  AbcCurve::classify(items, AbcThresholds{});
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].branch, QStringLiteral("0001"));
  EXPECT_EQ(items[0].branchTotal, 100);
  EXPECT_EQ(items[1].treeCode, QStringLiteral("2"));
  EXPECT_EQ(items[1].curve, u'A');
  EXPECT_EQ(items[2].curve, u'C');  // 5 starting at 95%
  EXPECT_EQ(items[2].branchTotal, 100);
}

// Branches come in the order of their codes as texts (by character codes, not as numbers), with
// the items of each branch together however they arrive; items alike in branch, value and tree
// code (products the catalogue no longer knows) keep the order they came in.
TEST(AbcCurve, BranchesRankAsTextsAndItemsAlikeKeepTheirOrder) {
  std::vector<AbcItem> items;
  const std::vector<std::pair<const char*, const char*>> arrivals{
      {"9", "1"}, {"10", "1"}, {"a", ""}, {"A", "1"}, {"9", ""}, {"a", ""}, {"\xc3\x81", "1"}, {"10", "2"}, {"a", ""}, {"9", ""}};
  for (const auto& [branch, code] : arrivals) {
    AbcItem i;
    i.branch = QString::fromUtf8(branch);
    i.treeCode = QString::fromLatin1(code);
    i.value = 10;
    // The arrival position is the only thing that tells items alike apart, so it shows whether
    // their order was kept.
    i.source = items.size();
    items.push_back(i);
  }
  AbcCurve::classify(items, AbcThresholds{});
  QStringList order;
  for (const AbcItem& i : items) order << QStringLiteral("%1/%2/%3").arg(i.branch, i.treeCode).arg(i.source);
  EXPECT_EQ(order, QStringList({"10/1/1", "10/2/7", "9//4", "9//9", "9/1/0", "A/1/3", "a//2", "a//5", "a//8",
                                QString::fromUtf8("\xc3\x81/1/6")}));
}

TEST(AbcCurve, ValuesAreCarriedToSixDecimals) {
  EXPECT_EQ(AbcCurve::roundValue(0.1 + 0.2), 0.3);
  EXPECT_EQ(AbcCurve::roundValue(1.0000004), 1.0);
  EXPECT_EQ(AbcCurve::roundValue(-0.0000001), 0.0);
  // Negative zero equals 0.0, so the comparison above cannot see it and the sign bit is checked by
  // itself.
  EXPECT_FALSE(std::signbit(AbcCurve::roundValue(-0.0000001)));
}
