#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

// One watchdog thread for the whole server: a call arms it with its deadline and a way to
// interrupt its database work, and disarms it when it returns. Past the deadline the interrupt
// repeats until then. An interrupt never runs after
// disarm() has returned, so it cannot hit the connection's next statement.
class QueryInterrupter {
 public:
  using Clock = std::chrono::steady_clock;

  QueryInterrupter();
  ~QueryInterrupter();
  QueryInterrupter(const QueryInterrupter&) = delete;
  QueryInterrupter& operator=(const QueryInterrupter&) = delete;

  quint64 arm(Clock::time_point deadline, std::function<void()> interrupt);
  void disarm(quint64 ticket);

 private:
  struct Entry {
    Clock::time_point deadline;
    std::function<void()> interrupt;
  };
  void run();

  static constexpr auto kRepeatInterrupt = std::chrono::milliseconds(10);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<quint64, Entry> entries_;
  quint64 nextTicket_ = 1;
  Clock::time_point nextWake_ = Clock::time_point::max();  // when the watchdog wakes next
  bool stopping_ = false;
  std::thread thread_;
};

// Arms for the lifetime of one call.
class ArmedDeadline {
 public:
  ArmedDeadline(QueryInterrupter& watchdog, QueryInterrupter::Clock::time_point deadline, std::function<void()> interrupt)
      : watchdog_(watchdog), ticket_(interrupt ? watchdog.arm(deadline, std::move(interrupt)) : 0) {}
  ~ArmedDeadline() {
    if (ticket_) watchdog_.disarm(ticket_);
  }
  ArmedDeadline(const ArmedDeadline&) = delete;
  ArmedDeadline& operator=(const ArmedDeadline&) = delete;

 private:
  QueryInterrupter& watchdog_;
  quint64 ticket_;
};
