// The short calls run on the caller's own session, the long ones on the shared sessions: a long
// call does not hold up a short one, a short call past its deadline is cut, a stopping pool
// finishes the short call running and turns later ones away, and a long call handed over without
// blocking is answered once, or given the deadline's fault.
#include "ModuleRegistry.h"
#include "QueryInterrupter.h"
#include "RemoteDataModule.h"
#include "ServerSettings.h"
#include "SessionPool.h"
#include "WorkerDatabase.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <condition_variable>
#include <future>
#include <stdexcept>
#include <thread>

namespace {
constexpr int kSlowMs = 400;

// Held runs until the test opens the gate: a long call whose end the test decides.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
};
Gate gate;
const QString kModule = QStringLiteral("Test.rdmCalls");

// A statement that never ends by itself.
OleVariant spin(WorkerDatabase& database) {
  QSqlQuery q(database.connection());
  if (!q.exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c")))
    throw std::runtime_error(q.lastError().text().toStdString());
  return OleVariant(QStringLiteral("nunca"));
}

// Slow sleeps outside the database, as a large curve's packet does; Quick answers at once; Spin
// spins; SwapThenSpin spins on the connection opened again after the file was replaced.
class CallsModule : public RemoteDataModule {
 public:
  explicit CallsModule(const ModuleContext& context)
      : methods_{{QStringLiteral("Slow"),
                  {},
                  [](RemoteCall&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowMs));
                    return OleVariant(QStringLiteral("lenta"));
                  }},
                 {QStringLiteral("Quick"), {}, [](RemoteCall&) { return OleVariant(QStringLiteral("rápida")); }},
                 {QStringLiteral("Held"),
                  {},
                  [](RemoteCall&) {
                    std::unique_lock hold(gate.lock);
                    gate.entered = true;
                    gate.changed.notify_all();
                    gate.changed.wait_for(hold, std::chrono::seconds(10), [] { return gate.open; });
                    return OleVariant(QStringLiteral("liberada"));
                  }},
                 {QStringLiteral("Spin"), {}, [&database = context.database](RemoteCall&) { return spin(database); }},
                 {QStringLiteral("SwapThenSpin"), {}, [&database = context.database, &settings = context.settings](RemoteCall&) {
                    // The company file is replaced under the open session, which the next use of
                    // the connection notices and opens afresh, in the middle of the call.
                    const QString file = settings.database.file;
                    if (!QFile::copy(file, file + QStringLiteral(".new")) || !QFile::remove(file) ||
                        !QFile::rename(file + QStringLiteral(".new"), file))
                      throw std::runtime_error("cannot replace the company file");
                    return spin(database);
                  }}} {}
  const std::vector<RemoteMethod>& methods() const override { return methods_; }

 private:
  std::vector<RemoteMethod> methods_;
};

class ShortCalls : public testing::Test {
 protected:
  void SetUp() override {
    settings_.databaseSessions = 2;  // one shared, one for the short calls of one thread
    settings_.deadlineMs = 1500;
    settings_.database.file = folder_.filePath(QStringLiteral("vazio.sqlite"));
    settings_.database.createIfMissing = true;
    registry_.add(kModule, [](const ModuleContext& c) { return std::make_unique<CallsModule>(c); }, {},
                  {QStringLiteral("Quick"), QStringLiteral("Spin"), QStringLiteral("SwapThenSpin"), QStringLiteral("Slow")});
    registry_.add(QStringLiteral("Test.rdmLong"), [](const ModuleContext& c) { return std::make_unique<CallsModule>(c); });
  }

  static Wire::Call call(quint64 id, const char* method) { return Wire::Call{id, QString::fromLatin1(method), {}}; }
  SessionPool::Clock::time_point in(int ms) const { return SessionPool::Clock::now() + std::chrono::milliseconds(ms); }

  // Runs a short call on the session of connection thread 0, on a thread that owns it.
  std::future<SessionPool::Outcome> onCallThread(SessionPool& pool,
                                                 std::function<SessionPool::Outcome(SessionPool::Session&)> run) {
    return std::async(std::launch::async, [&pool, run] {
      SessionPool::Session* session = pool.callSession(0);
      SessionPool::Outcome outcome = run(*session);
      pool.closeCallSession(*session);
      return outcome;
    });
  }

  QTemporaryDir folder_;
  ServerSettings settings_;
  ModuleRegistry registry_;
  QueryInterrupter watchdog_;
};

QString textOf(const SessionPool::Outcome& outcome) {
  if (const auto* fault = std::get_if<Wire::Fault>(&outcome.answer)) return QStringLiteral("fault: ") + fault->message;
  return std::get<Wire::Reply>(outcome.answer).result.toText();
}
}  // namespace

TEST_F(ShortCalls, OnlyTheMarkedMethodsRunInlineAndNoneWithASingleSession) {
  SessionPool pool(settings_, registry_, watchdog_);
  EXPECT_TRUE(pool.runsInline(kModule, QStringLiteral("quick")));
  EXPECT_FALSE(pool.runsInline(QStringLiteral("Test.rdmLong"), QStringLiteral("Quick")));
  EXPECT_EQ(pool.connectionThreads(), 1);
  EXPECT_NE(pool.callSession(0), nullptr);
  EXPECT_EQ(pool.callSession(1), nullptr);

  ServerSettings one = settings_;
  one.databaseSessions = 1;
  SessionPool single(one, registry_, watchdog_);
  EXPECT_FALSE(single.runsInline(kModule, QStringLiteral("Quick")));
  EXPECT_EQ(single.callSession(0), nullptr);
  EXPECT_EQ(single.connectionThreads(), 1);
}

TEST_F(ShortCalls, ALongCallOnTheSharedSessionDoesNotHoldUpAShortOne) {
  SessionPool pool(settings_, registry_, watchdog_);
  gate.entered = gate.open = false;
  auto held =
      std::async(std::launch::async, [&] { return pool.run(QStringLiteral("Test.rdmLong"), call(1, "Held"), in(15000)); });
  {
    std::unique_lock hold(gate.lock);
    ASSERT_TRUE(gate.changed.wait_for(hold, std::chrono::seconds(10), [] { return gate.entered; }));
  }
  // Answered while the long call still runs: it cannot have waited for it.
  const SessionPool::Outcome quick =
      onCallThread(pool, [&](SessionPool::Session& s) { return pool.runHere(s, kModule, call(2, "Quick"), in(10000)); }).get();
  EXPECT_EQ(textOf(quick), QStringLiteral("rápida"));
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the short call waited for the long one";
  {
    std::lock_guard hold(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  EXPECT_EQ(textOf(held.get()), QStringLiteral("liberada"));
  EXPECT_EQ(pool.openSessions(), 2);
}

TEST_F(ShortCalls, AShortCallPastItsDeadlineIsInterrupted) {
  SessionPool pool(settings_, registry_, watchdog_);
  QElapsedTimer clock;
  clock.start();
  const SessionPool::Outcome spun =
      onCallThread(pool, [&](SessionPool::Session& s) { return pool.runHere(s, kModule, call(3, "Spin"), in(300)); }).get();
  EXPECT_LT(clock.elapsed(), 5000) << "the statement ran on past its deadline";
  EXPECT_EQ(textOf(spun), QStringLiteral("fault: O servidor de aplicação excedeu o tempo limite de 1500 ms em Spin."));
  EXPECT_TRUE(spun.log.startsWith(u"fault: deadline of 1500 ms exceeded")) << spun.log.toStdString();
}

TEST_F(ShortCalls, ACallWhoseConnectionOpensAgainMidwayIsStillInterruptedAtItsDeadline) {
  SessionPool pool(settings_, registry_, watchdog_);
  QElapsedTimer clock;
  clock.start();
  const SessionPool::Outcome spun = onCallThread(pool, [&](SessionPool::Session& s) {
                                      return pool.runHere(s, kModule, call(6, "SwapThenSpin"), in(300));
                                    }).get();
  EXPECT_LT(clock.elapsed(), 5000) << "the deadline stopped the connection the call opened first";
  EXPECT_TRUE(spun.log.startsWith(u"fault: deadline of 1500 ms exceeded")) << spun.log.toStdString();
}

TEST_F(ShortCalls, AStoppingPoolAnswersTheShortCallRunningAndRefusesTheNext) {
  SessionPool pool(settings_, registry_, watchdog_);
  std::promise<void> firstDone;
  auto calls = onCallThread(pool, [&](SessionPool::Session& s) {
    SessionPool::Outcome running = pool.runHere(s, kModule, call(4, "Slow"), in(5000));
    firstDone.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the stop is under way
    SessionPool::Outcome later = pool.runHere(s, kModule, call(5, "Quick"), in(5000));
    EXPECT_EQ(textOf(running), QStringLiteral("lenta"));
    return later;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(kSlowMs / 3));
  QElapsedTimer clock;
  clock.start();
  std::thread stopper([&] { pool.stop(3000); });
  firstDone.get_future().wait();
  const SessionPool::Outcome later = calls.get();
  stopper.join();
  EXPECT_LT(clock.elapsed(), 2000) << "the stop waited for its whole drain time";
  ASSERT_TRUE(std::holds_alternative<Wire::Fault>(later.answer));
  EXPECT_EQ(std::get<Wire::Fault>(later.answer).refusal, Wire::Refusal::ShuttingDown);
  EXPECT_EQ(std::get<Wire::Fault>(later.answer).id, 5u);
}

TEST_F(ShortCalls, ACallHandedOverIsAnsweredOnceOrExpiresWhileItWaitsInLine) {
  SessionPool pool(settings_, registry_, watchdog_);
  std::mutex lock;
  std::condition_variable delivered;
  std::vector<QString> answers;
  auto keep = [&](SessionPool::Outcome o) {
    {
      std::lock_guard hold(lock);
      answers.push_back(textOf(o) + u' ' + o.log);
    }
    delivered.notify_all();
  };
  // The one shared session is busy with the first; the second waits in line past its deadline.
  const SessionPool::Ticket first = pool.submit(QStringLiteral("Test.rdmLong"), call(6, "Slow"), in(5000), keep);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const SessionPool::Ticket second = pool.submit(QStringLiteral("Test.rdmLong"), call(7, "Quick"), in(100), keep);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pool.expire(second);
  {
    std::unique_lock hold(lock);
    ASSERT_TRUE(delivered.wait_for(hold, std::chrono::seconds(5), [&] { return answers.size() == 2; }));
  }
  pool.expire(first);  // answered already: nothing more is delivered
  pool.expire(second);
  std::lock_guard hold(lock);
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[0].contains(u"while waiting for a database session (1 sessions, all busy)")) << answers[0].toStdString();
  EXPECT_TRUE(answers[1].startsWith(u"lenta ok")) << answers[1].toStdString();
}
