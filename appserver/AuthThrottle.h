#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>

// Slows down guessing the secret: each failed Hello from an address makes the refusal of the
// next one from that address wait longer (doubling from kFirstDelay up to kMaxDelay), and the
// count is forgotten kForgetAfter the last failure. A Hello that succeeds clears it.
class AuthThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstDelay{200};
  static constexpr std::chrono::milliseconds kMaxDelay{5000};
  static constexpr std::chrono::seconds kForgetAfter{60};

  // Records a failure from the address; returns how long its refusal waits, and the count.
  std::chrono::milliseconds failed(const QString& address, int* failures);
  void succeeded(const QString& address);

 private:
  struct Record {
    int failures = 0;
    Clock::time_point last;
  };
  std::mutex mutex_;
  QHash<QString, Record> records_;
};
