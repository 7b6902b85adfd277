/*
 * Counts reserved bytes against a fixed total, with one mutex guarding the count.
 */
#include "FrameBudget.h"

bool FrameBudget::reserve(qsizetype bytes) {
  std::lock_guard lock(mutex_);
  // Subtracting avoids the overflow that used_ + bytes could reach.
  if (bytes > total_ - used_) return false;
  used_ += bytes;
  return true;
}

void FrameBudget::release(qsizetype bytes) {
  std::lock_guard lock(mutex_);
  used_ -= std::min(bytes, used_);
}

qsizetype FrameBudget::inUse() const {
  std::lock_guard lock(mutex_);
  return used_;
}
