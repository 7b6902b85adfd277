#pragma once
// Work split over the CPUs the process may run on: the server's curve scans and the building of
// its answer, and the encoding and decoding of a large data packet on either side of the link,
// use the same count.
#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace ParallelChunks {
// The CPUs this process may run on (its affinity mask), at least one.
inline int cpusAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::max(1, int(std::thread::hardware_concurrency()));
  return std::max(1, CPU_COUNT(&set));
}

// Calls work(first, last) over [0, count) cut into at most `threads` contiguous chunks of at
// least `minChunk` items, the first chunk on the calling thread; returns when every chunk is
// done. A chunk whose thread cannot be started (the process at its limit of threads) runs on
// the calling thread too: the work is done either way. `work` must not throw.
template <class Work>
void forEach(std::size_t count, int threads, std::size_t minChunk, const Work& work) {
  const std::size_t chunks = std::clamp<std::size_t>(count / std::max<std::size_t>(minChunk, 1), 1, std::max(threads, 1));
  const std::size_t step = (count + chunks - 1) / chunks;
  std::vector<std::jthread> others;
  others.reserve(chunks - 1);
  std::size_t unstarted = chunks;
  for (std::size_t c = 1; c < chunks; ++c) {
    const std::size_t first = c * step, last = std::min(count, first + step);
    if (first >= last) continue;
    try {
      others.emplace_back([&work, first, last] { work(first, last); });
    } catch (const std::system_error&) {
      unstarted = c;
      break;
    }
  }
  work(0, std::min(count, step));
  for (std::size_t c = unstarted; c < chunks; ++c) {
    const std::size_t first = c * step, last = std::min(count, first + step);
    if (first < last) work(first, last);
  }
}
}  // namespace ParallelChunks
