/*
 * Keeps one failure count per address under a mutex, because workers on several threads share the
 * records, and turns each count into a delay.
 */
#include "AuthThrottle.h"

#include <algorithm>

std::chrono::milliseconds AuthThrottle::failed(const QString& address, int* failures) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // Old records go, so addresses that once failed do not pile up.
  if (records_.size() > 4096) records_.removeIf([&](const auto& it) { return now - it.value().last > kForgetAfter; });
  Record& record = records_[address];
  if (now - record.last > kForgetAfter) record.failures = 0;
  record.failures = std::min(record.failures + 1, 30);
  record.last = now;
  *failures = record.failures;
  // Failure 1 gives 200 ms and failure 5 gives 3200 ms; failure 6 gives 6400 ms, cut to 5000
  // below.
  const auto delay = kFirstDelay * (qint64(1) << std::min(record.failures - 1, 10));
  return std::min<std::chrono::milliseconds>(delay, kMaxDelay);
}

void AuthThrottle::succeeded(const QString& address) {
  std::lock_guard lock(mutex_);
  records_.remove(address);
}
