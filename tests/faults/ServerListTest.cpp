// The screen over two application servers ([AppServer] Servers): a server killed in the middle of
// a call costs the user nothing but the wait, and with every server down the user is told once,
// naming them all, with the filters as typed.
#include "FaultScreen.h"

#include "HostSettings.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

class ServerList : public ScreenUnderFault {
 protected:
  void SetUp() override {
    ScreenUnderFault::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    AppServerProcess::Options options;
    options.deadlineMs = deadlineMs();
    second_ = std::make_unique<AppServerProcess>(serverDatabase(), options);
    second_->start();
    // The first server twice, and the second: the repeat is tried once.
    HostSettings::settings().setValue(QStringLiteral("AppServer/Servers"),
                                      QStringLiteral("127.0.0.1:%1, 127.0.0.1:%2").arg(server_->port()).arg(second_->port()));
  }
  void TearDown() override {
    HostSettings::settings().remove(QStringLiteral("AppServer/Servers"));
    second_.reset();
    ScreenUnderFault::TearDown();
  }
  // The server the screen's link talks to now.
  AppServerProcess& inUse() {
    const QString address = screen().netProdGer->ConnectedAddress();
    return address == QStringLiteral("127.0.0.1:%1").arg(second_->port()) ? *second_ : *server_;
  }
  // Stopped first, so the call is surely in flight when the kill comes.
  Outcome killDuring(AppServerProcess& victim, Action action) {
    victim.pause();
    const auto pid = static_cast<pid_t>(victim.pid());
    std::thread killer([pid] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      ::kill(pid, SIGKILL);
    });
    Outcome outcome = run(action);
    killer.join();
    victim.kill();
    return outcome;
  }
  std::unique_ptr<AppServerProcess> second_;
};

TEST_F(ServerList, AServerKilledMidCallIsReplacedByTheNextUnseen) {
  for (const Action action : {Action::LotCheck, Action::LotSearch, Action::AbcCurve}) {
    SCOPED_TRACE(actionName(action));
    Filters typed;
    ASSERT_NO_FATAL_FAILURE(typeFiltersAndSucceedOnce(action, &typed));
    AppServerProcess& victim = inUse();
    const Outcome outcome = killDuring(victim, action);
    EXPECT_TRUE(outcome.produced) << outcome.shown.join(u'\n').toStdString();
    EXPECT_EQ(outcome.message, QString());
    EXPECT_GE(outcome.elapsedMs, 300) << "the kill came after the answer";
    EXPECT_LE(outcome.elapsedMs, messageBoundMs());
    EXPECT_EQ(filters(), typed);
    std::printf("[ FAILOVER ] %5lld ms  %s answered by the other server\n", static_cast<long long>(outcome.elapsedMs),
                actionName(action));
    // Back on its port, for the next row.
    victim.start();
  }
}

TEST_F(ServerList, WithEveryServerDownOneMessageNamesThemAllAndTheFiltersStay) {
  for (const Action action : {Action::LotCheck, Action::AbcCurve}) {
    SCOPED_TRACE(actionName(action));
    Filters typed;
    ASSERT_NO_FATAL_FAILURE(typeFiltersAndSucceedOnce(action, &typed));
    AppServerProcess& victim = inUse();
    AppServerProcess& other = &victim == second_.get() ? *server_ : *second_;
    other.kill();
    const Outcome outcome = killDuring(victim, action);
    expectRefused(outcome, QStringLiteral("Nenhum servidor de aplicação atendeu."), typed);
    EXPECT_NE(outcome.message.indexOf(QStringLiteral("127.0.0.1:%1: conexão recusada").arg(other.port())), -1)
        << outcome.message.toStdString();
    // The victim may still be dying when the call tries it again: refused, or closed before the
    // greeting; either way it is named.
    EXPECT_NE(outcome.message.indexOf(QStringLiteral("127.0.0.1:%1: ").arg(victim.port())), -1) << outcome.message.toStdString();
    EXPECT_NE(outcome.message.indexOf(QStringLiteral("[AppServer] Host, Port e Servers")), -1);

    // Both back: the same screen goes on.
    second_->start();
    server_->start();
    EXPECT_TRUE(run(action).produced);
  }
}

}  // namespace
