#include "QueryInterrupter.h"

QueryInterrupter::QueryInterrupter() : thread_([this] { run(); }) {}

QueryInterrupter::~QueryInterrupter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

quint64 QueryInterrupter::arm(Clock::time_point deadline, std::function<void()> interrupt) {
  quint64 ticket = 0;
  bool sooner = false;
  {
    std::lock_guard lock(mutex_);
    ticket = nextTicket_++;
    entries_.emplace(ticket, Entry{deadline, std::move(interrupt)});
    // Calls arm with the same deadline one after the other, so the watchdog already wakes
    // before a new one is due; waking it on every call would cost two context switches each.
    sooner = deadline < nextWake_;
    if (sooner) nextWake_ = deadline;
  }
  if (sooner) wake_.notify_all();
  return ticket;
}

void QueryInterrupter::disarm(quint64 ticket) {
  std::lock_guard lock(mutex_);
  entries_.erase(ticket);
}

void QueryInterrupter::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    auto next = Clock::time_point::max();
    const auto now = Clock::now();
    for (auto& [ticket, entry] : entries_) {
      if (entry.deadline <= now) {
        // Runs under the lock, so a disarm that returned has either removed the entry first or
        // waited for this interrupt to finish. SQLite and Firebird stop only the statement running
        // at that moment, and an interrupt that falls between two statements of a call is lost,
        // so it repeats until the call disarms.
        entry.interrupt();
        entry.deadline = now + kRepeatInterrupt;
      }
      next = std::min(next, entry.deadline);
    }
    nextWake_ = next;
    if (next == Clock::time_point::max())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, next);
  }
}
