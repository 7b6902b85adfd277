// A stopping server finishes the calls it is running and turns every later one away as "shutting
// down", which a link with another server address takes there.
#include "ModuleRegistry.h"
#include "QueryInterrupter.h"
#include "RemoteDataModule.h"
#include "ServerSettings.h"
#include "SessionPool.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <thread>

namespace {
constexpr int kCallMs = 300;

// One method that takes a while outside the database, as a large curve does.
class SlowModule : public RemoteDataModule {
 public:
  const std::vector<RemoteMethod>& methods() const override {
    static const std::vector<RemoteMethod> kMethods{{QStringLiteral("Slow"), {}, [](RemoteCall&) {
                                                       std::this_thread::sleep_for(std::chrono::milliseconds(kCallMs));
                                                       return OleVariant(QStringLiteral("feito"));
                                                     }}};
    return kMethods;
  }
};

SessionPool::Outcome callSlow(SessionPool& pool, quint64 id) {
  return pool.run(QStringLiteral("Test.rdmSlow"), Wire::Call{id, QStringLiteral("Slow"), {}},
                  SessionPool::Clock::now() + std::chrono::milliseconds(5000));
}
}  // namespace

TEST(ShutdownDrain, TheRunningCallIsAnsweredAndLaterOnesAreTurnedAway) {
  QTemporaryDir folder;
  ServerSettings settings;
  settings.databaseSessions = 2;
  settings.database.file = folder.filePath(QStringLiteral("vazio.sqlite"));
  settings.database.createIfMissing = true;
  ModuleRegistry registry;
  registry.add(QStringLiteral("Test.rdmSlow"), [](const ModuleContext&) { return std::make_unique<SlowModule>(); });
  QueryInterrupter watchdog;
  SessionPool pool(settings, registry, watchdog);

  SessionPool::Outcome running;
  std::thread caller([&] { running = callSlow(pool, 1); });
  std::this_thread::sleep_for(std::chrono::milliseconds(kCallMs / 3));
  QElapsedTimer clock;
  clock.start();
  std::thread stopper([&] { pool.stop(2000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const SessionPool::Outcome later = callSlow(pool, 2);
  EXPECT_LT(clock.elapsed(), kCallMs) << "a call during the stop waits for nothing";
  stopper.join();
  caller.join();
  // The stop waited for the running call, not for its whole drain time.
  EXPECT_LT(clock.elapsed(), 2000);

  ASSERT_TRUE(std::holds_alternative<Wire::Reply>(running.answer)) << running.log.toStdString();
  EXPECT_EQ(std::get<Wire::Reply>(running.answer).result.toText(), QStringLiteral("feito"));
  ASSERT_TRUE(std::holds_alternative<Wire::Fault>(later.answer));
  const auto& refused = std::get<Wire::Fault>(later.answer);
  EXPECT_EQ(refused.id, 2u);
  EXPECT_EQ(refused.refusal, Wire::Refusal::ShuttingDown);
  EXPECT_EQ(refused.message, QStringLiteral("O servidor de aplicação está sendo encerrado."));
}
