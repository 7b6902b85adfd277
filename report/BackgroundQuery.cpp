#include "BackgroundQuery.h"

#include "Database.h"
#include "EAbort.h"
#include "ReportError.h"
#include "RunProgress.h"
#include "StatementInterrupt.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kPulseEvery = 25ms;
// SQLite and Firebird stop only the statement running at that moment; an interrupt that falls
// just before the statement starts is lost, so it repeats until the thread ends.
constexpr auto kRepeatInterrupt = 10ms;

std::atomic<quint64> runs{0};

class Thread {
 public:
  Thread(const QString& sharedConnection, const BackgroundQuery::Work& work)
      : shared_(sharedConnection), work_(work), thread_([this] { main(); }) {}
  ~Thread() {
    if (thread_.joinable()) {
      cancel();
      thread_.join();
    }
  }

  // Waits up to `wait` for the end; true when ended.
  bool waitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, wait, [this] { return finished_; });
  }
  void cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (interrupt_) interrupt_();
  }
  // After the end: what the work threw.
  void join() {
    thread_.join();
    if (error_) std::rethrow_exception(error_);
  }
  qint64 rows() const { return rows_; }

 private:
  void main() {
    const QString name = QStringLiteral("erpreport-run-%1").arg(++runs);
    try {
      QSqlDatabase db = open(name);
      {
        std::lock_guard lock(mutex_);
        interrupt_ = StatementInterrupt::of(db);
      }
      try {
        if (!cancelled_) work_.run(db, rows_, cancelled_);
      } catch (...) {
        error_ = std::current_exception();
      }
      {
        // No interrupt reaches the connection once it is being closed.
        std::lock_guard lock(mutex_);
        interrupt_ = {};
      }
    } catch (...) {
      error_ = std::current_exception();
    }
    Database::close(name);
    std::lock_guard lock(mutex_);
    finished_ = true;
    ended_.notify_all();
  }

  QSqlDatabase open(const QString& name) {
    try {
      return Database::openAnother(shared_, name);
    } catch (const DatabaseError& e) {
      qWarning("report run: %s", e.what());
      throw ReportError(e.logText(), e.userText());
    }
  }

  QString shared_;
  const BackgroundQuery::Work& work_;
  std::mutex mutex_;
  std::condition_variable ended_;
  std::function<void()> interrupt_;
  std::atomic<bool> cancelled_{false};
  std::atomic<qint64> rows_{0};
  bool finished_ = false;
  std::exception_ptr error_;
  std::thread thread_;  // last: starts once everything above is set up
};

}  // namespace

void BackgroundQuery::run(const QSqlDatabase& shared, const Work& work, RunProgress* progress) {
  Thread thread(shared.connectionName(), work);
  bool reading = false;
  while (!thread.waitFor(kPulseEvery)) {
    if (!progress) continue;
    try {
      if (!reading && thread.rows() > 0) {
        reading = true;
        progress->phase(work.readingText, 0);
      }
      progress->pulse(thread.rows());
    } catch (const EAbort&) {
      qInfo("report run cancelled while reading its rows");
      do thread.cancel();
      while (!thread.waitFor(kRepeatInterrupt));
      try {
        thread.join();
      } catch (...) {
        // The cancel is what the user asked for; the query's own end says nothing more.
      }
      throw;
    }
  }
  thread.join();
}
