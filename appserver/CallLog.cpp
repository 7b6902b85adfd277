#include "CallLog.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>
#include <cerrno>

namespace {
// Lines queue up for one writer thread, which writes whatever has gathered every few
// milliseconds in one go: a worker never waits for the log file nor wakes another thread for
// its line, which under load would cost more than the call it reports.
//
// The writer waits for stderr to take bytes with poll() and writes at most PIPE_BUF at a time,
// which a pipe with room takes without blocking; so it looks at the stop request at least every
// kPollMs even when the reader of a pipe never reads.
class LogWriter {
 public:
  static constexpr auto kInterval = std::chrono::milliseconds(10);
  static constexpr qsizetype kEagerBytes = 64 * 1024;
  static constexpr int kPollMs = 20;
  static constexpr qsizetype kChunkBytes = PIPE_BUF;

  LogWriter() : thread_([this] { run(); }) { thread_.detach(); }

  void append(const QByteArray& line) {
    bool full = false;
    {
      std::lock_guard lock(mutex_);
      if (pending_.size() + line.size() > CallLog::kMaxQueuedBytes) {
        ++dropped_;
        ++droppedTotal_;
        return;
      }
      if (dropped_ > 0 && pending_.size() + line.size() + 128 <= CallLog::kMaxQueuedBytes) {
        pending_ += QByteArrayLiteral("log: ") + QByteArray::number(dropped_) +
                    QByteArrayLiteral(" lines dropped, the reader of the log did not keep up\n");
        dropped_ = 0;
      }
      pending_ += line;
      full = pending_.size() >= kEagerBytes;
    }
    if (full) wake_.notify_one();
  }

  quint64 droppedTotal() {
    std::lock_guard lock(mutex_);
    return droppedTotal_;
  }

  void flush(int waitMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::unique_lock lock(mutex_);
    wake_.notify_one();
    drained_.wait_until(lock, until, [this] { return pending_.isEmpty() && !writing_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_for(lock, kInterval, [this] { return pending_.size() >= kEagerBytes; });
      if (pending_.isEmpty()) continue;
      QByteArray batch;
      batch.swap(pending_);
      writing_ = true;
      lock.unlock();
      writeAll(batch);
      lock.lock();
      writing_ = false;
      if (pending_.isEmpty()) drained_.notify_all();
    }
  }

  // Gives up on a batch only when stderr is gone; a reader that is slow is waited for.
  void writeAll(const QByteArray& batch) {
    qsizetype done = 0;
    while (done < batch.size()) {
      pollfd out{STDERR_FILENO, POLLOUT, 0};
      const int ready = ::poll(&out, 1, kPollMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0 || (out.revents & (POLLERR | POLLNVAL))) return;
      if (ready == 0) continue;
      const ssize_t n =
          ::write(STDERR_FILENO, batch.constData() + done, static_cast<size_t>(std::min(kChunkBytes, batch.size() - done)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += n;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable drained_;
  QByteArray pending_;
  bool writing_ = false;
  quint64 dropped_ = 0;
  quint64 droppedTotal_ = 0;
  std::thread thread_;
};

// Never destroyed: the writer may be inside a write to a pipe nobody reads when the process
// ends, and the process must end all the same.
LogWriter& writer() {
  static LogWriter* w = new LogWriter;
  return *w;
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

namespace {
bool logCharNeedsEscape(char16_t u) {
  return u == u'\\' || u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
}
}  // namespace

QString CallLog::escaped(const QString& line) {
  // Most lines need nothing: they are handed on as they are, without a copy.
  if (line.size() <= kMaxLineChars &&
      std::none_of(line.cbegin(), line.cend(), [](QChar c) { return logCharNeedsEscape(c.unicode()); }))
    return line;
  QString out;
  out.reserve(std::min(line.size(), kMaxLineChars) + 16);
  for (const QChar c : line) {
    if (out.size() >= kMaxLineChars) {
      out += QStringLiteral("...[cut]");
      break;
    }
    const char16_t u = c.unicode();
    if (u == u'\\')
      out += QStringLiteral("\\\\");
    else if (logCharNeedsEscape(u))
      out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QChar(u'0'));
    else
      out += c;
  }
  return out;
}

void CallLog::write(const QString& line) {
  QByteArray text = timestamp();
  text += escaped(line).toUtf8();
  text += '\n';
  writer().append(text);
}

quint64 CallLog::droppedLines() { return writer().droppedTotal(); }

void CallLog::flush(int waitMs) { writer().flush(waitMs); }
