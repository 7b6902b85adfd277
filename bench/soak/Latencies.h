#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Latencies of one kind of call, in milliseconds, and their order statistics.
struct Latencies {
  std::vector<double> ms;

  void merge(const Latencies& other) { ms.insert(ms.end(), other.ms.begin(), other.ms.end()); }
  void sort() { std::sort(ms.begin(), ms.end()); }
  // After sort(): the value below which the share q of the calls lie (nearest rank).
  double quantile(double q) const {
    if (ms.empty()) return 0;
    const auto rank = static_cast<std::size_t>(q * double(ms.size()));
    return ms[std::min(rank, ms.size() - 1)];
  }
  double max() const { return ms.empty() ? 0 : ms.back(); }
};
