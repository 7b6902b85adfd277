#pragma once

#include "DatabaseProfile.h"

#include <QString>

#include <condition_variable>
#include <memory>
#include <mutex>

class QThread;

// Watches the PostgreSQL standby that the calls allowed to may read from, on a thread and a
// connection of its own, about once a second: the standby is usable while it answers and its
// replay is at most maxLagMs behind what it has received from the primary. The calls ask
// usable() and never wait for a check. Every change (usable, lagging, down) is logged once.
class StandbyMonitor {
 public:
  StandbyMonitor(DatabaseProfile standby, int maxLagMs, int deadlineMs);
  ~StandbyMonitor();
  StandbyMonitor(const StandbyMonitor&) = delete;
  StandbyMonitor& operator=(const StandbyMonitor&) = delete;

  const DatabaseProfile& profile() const { return profile_; }
  bool usable() const;
  // A call on the standby failed: skip it until the next check says otherwise, which comes now.
  void suspect();
  void stop();

 private:
  enum class State { Unknown, Usable, Lagging, Down };
  void run();
  void record(State state, const QString& detail);

  const DatabaseProfile profile_;
  const int maxLagMs_;
  const int deadlineMs_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  State state_ = State::Unknown;
  bool stopping_ = false;
  bool recheck_ = false;
  std::unique_ptr<QThread> thread_;
};
