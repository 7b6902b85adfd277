#include "QueryInterrupter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

// An interrupt that lands between two statements stops nothing, so a call past its deadline is
// interrupted again until it disarms; after disarm() it is never interrupted.
TEST(QueryInterrupter, RepeatsThePastDueInterruptUntilTheCallDisarms) {
  QueryInterrupter watchdog;
  std::atomic<int> interrupts{0};
  const quint64 ticket = watchdog.arm(QueryInterrupter::Clock::now(), [&] { ++interrupts; });
  const auto until = QueryInterrupter::Clock::now() + 5s;
  while (interrupts < 3 && QueryInterrupter::Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_GE(interrupts, 3);

  watchdog.disarm(ticket);
  const int atDisarm = interrupts;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(interrupts, atDisarm);
}

TEST(QueryInterrupter, ACallThatEndsInTimeIsNeverInterrupted) {
  QueryInterrupter watchdog;
  std::atomic<int> interrupts{0};
  {
    ArmedDeadline armed(watchdog, QueryInterrupter::Clock::now() + 30ms, [&] { ++interrupts; });
  }
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(interrupts, 0);
}
