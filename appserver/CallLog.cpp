#include "CallLog.h"

#include <QDateTime>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
// Lines queue up for one writer thread, which writes whatever has gathered every few
// milliseconds in one go: a worker never waits for the log file nor wakes another thread for
// its line, which under load would cost more than the call it reports.
class LogWriter {
 public:
  static constexpr auto kInterval = std::chrono::milliseconds(10);
  static constexpr qsizetype kEagerBytes = 64 * 1024;

  LogWriter() : thread_([this] { run(); }) {}
  ~LogWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void append(const QByteArray& line) {
    bool full = false;
    {
      std::lock_guard lock(mutex_);
      pending_ += line;
      full = pending_.size() >= kEagerBytes;
    }
    if (full) wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, kInterval, [this] { return stopping_ || pending_.size() >= kEagerBytes; });
      if (!pending_.isEmpty()) {
        QByteArray batch;
        batch.swap(pending_);
        lock.unlock();
        std::fwrite(batch.constData(), 1, static_cast<size_t>(batch.size()), stderr);
        std::fflush(stderr);
        lock.lock();
      }
      if (stopping_ && pending_.isEmpty()) return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  QByteArray pending_;
  bool stopping_ = false;
  std::thread thread_;
};

LogWriter& writer() {
  static LogWriter w;
  return w;
}

// The time stamp's date and seconds change once a second; only the milliseconds are formatted
// per line. UTC: local time would take the C library's time-zone lock on every line.
QByteArray timestamp() {
  thread_local qint64 cachedSecond = -1;
  thread_local QByteArray cachedText;
  const qint64 ms = QDateTime::currentMSecsSinceEpoch();
  if (ms / 1000 != cachedSecond) {
    cachedSecond = ms / 1000;
    cachedText = QDateTime::fromSecsSinceEpoch(cachedSecond, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
  }
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ ", static_cast<int>(ms % 1000));
  return cachedText + millis;
}
}  // namespace

void CallLog::write(const QString& line) { writer().append(timestamp() + line.toUtf8() + '\n'); }
