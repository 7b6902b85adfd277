#include "FixedPointSum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {
double sumOf(const std::vector<double>& terms) {
  CurveSum sum;
  for (double t : terms) sum.add(t);
  return sum.value();
}

// Split into parts summed on their own and then added, as the parallel scan does.
double sumInParts(const std::vector<double>& terms, size_t parts) {
  std::vector<CurveSum> partial(parts);
  for (size_t i = 0; i < terms.size(); ++i) partial[i % parts].add(terms[i]);
  CurveSum total;
  for (const CurveSum& p : partial) total.add(p);
  return total.value();
}
}  // namespace

// Consumption values of three and four decimals, quantities from returns to large batches, and
// terms across the range where the integer takes two words: every order, every split, the same bits.
TEST(CurveSum, GivesTheSameBitsInEveryOrderAndSplit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> quantity(-50, 5000), cost(0, 80), large(-3e12, 3e12);
  std::vector<double> terms;
  for (int i = 0; i < 20000; ++i)
    terms.push_back(std::round(quantity(random) * 1000) / 1000 * (std::round(cost(random) * 10000) / 10000));
  for (int i = 0; i < 200; ++i) terms.push_back(large(random));
  terms.push_back(1e-30);
  terms.push_back(-0.0);
  const double reference = sumOf(terms);
  for (int round = 0; round < 5; ++round) {
    std::shuffle(terms.begin(), terms.end(), random);
    EXPECT_EQ(sumOf(terms), reference);
    EXPECT_EQ(sumInParts(terms, 7), reference);
  }
  // Close to the exact sum: far below the six decimals the curve keeps.
  long double exact = 0;
  for (double t : terms) exact += t;
  EXPECT_NEAR(reference, static_cast<double>(exact), 1e-3);
}

TEST(CurveSum, KeepsWholeAndTinyTermsAndPassesHugeOnes) {
  EXPECT_EQ(sumOf({30, 20, 20, -10}), 60.0);
  EXPECT_EQ(sumOf({}), 0.0);
  EXPECT_EQ(sumOf({1e20, 1}), 1e20 + 1);
  EXPECT_TRUE(std::isinf(sumOf({INFINITY, 5})));
  EXPECT_TRUE(std::isnan(sumOf({INFINITY, -INFINITY})));
  EXPECT_EQ(sumOf({-12345678901.5, 12345678901.5}), 0.0);
}
