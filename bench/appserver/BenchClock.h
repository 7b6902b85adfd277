#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

// Timing for the application server benchmarks: medians of repeated runs.
namespace BenchClock {
inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F>
double msOf(F&& work) {
  QElapsedTimer t;
  t.start();
  work();
  return static_cast<double>(t.nsecsElapsed()) / 1e6;
}
}  // namespace BenchClock
