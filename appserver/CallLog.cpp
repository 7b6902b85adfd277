#include "CallLog.h"

#include <QDateTime>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {
// Lines go to one writer thread, which writes whatever has queued up in one go: workers never
// wait for the log file, and under load one write carries many lines.
class LogWriter {
 public:
  LogWriter() : thread_([this] { run(); }) {}
  ~LogWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  void append(QByteArray line) {
    bool wasEmpty = false;
    {
      std::lock_guard lock(mutex_);
      wasEmpty = pending_.isEmpty();
      pending_ += line;
    }
    if (wasEmpty) wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !pending_.isEmpty(); });
      if (pending_.isEmpty() && stopping_) return;
      QByteArray batch;
      batch.swap(pending_);
      lock.unlock();
      std::fwrite(batch.constData(), 1, static_cast<size_t>(batch.size()), stderr);
      std::fflush(stderr);
      lock.lock();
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
}  // namespace

void CallLog::write(const QString& line) {
  // UTC: local time would take the C library's time-zone lock on every line, from every worker.
  writer().append((QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs) + u' ' + line + u'\n').toUtf8());
}
