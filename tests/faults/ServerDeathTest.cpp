// The application server killed or hung while the screen works with it.
#include "FaultScreen.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

// All rows of the table run on one screen and one server fixture, so each row has to end with a
// server that answers again.
class ServerDeath : public ScreenUnderFault {};

TEST_F(ServerDeath, IsReportedInTimeAndTheNextCallAfterARestartWorks) {
  // The three faults give the user different messages: a connection cut during the named call, a
  // refused connection, or a call without an answer within the deadline.
  enum class Fault { KillInFlight, KillBetweenCalls, HangInFlight };
  const struct Row {
    const char* name;
    Action action;
    Fault fault;
    const char* expected;
  } rows[] = {
      {"killed during the lot check", Action::LotCheck, Fault::KillInFlight, "foi encerrada durante GetLote"},
      {"killed during the lot search", Action::LotSearch, Fault::KillInFlight, "foi encerrada durante GetLote"},
      {"killed during the ABC curve", Action::AbcCurve, Fault::KillInFlight, "foi encerrada durante GetCurvaQtde"},
      {"killed between calls, then the lot check", Action::LotCheck, Fault::KillBetweenCalls, "não responde: conexão recusada"},
      {"killed between calls, then the ABC curve", Action::AbcCurve, Fault::KillBetweenCalls, "não responde: conexão recusada"},
      {"hung during the lot check", Action::LotCheck, Fault::HangInFlight, "GetLote sem resposta em 1500 ms"},
      {"hung during the ABC curve", Action::AbcCurve, Fault::HangInFlight, "GetCurvaQtde sem resposta em 1500 ms"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Filters typed;
    ASSERT_NO_FATAL_FAILURE(typeFiltersAndSucceedOnce(row.action, &typed));
    Outcome outcome;
    switch (row.fault) {
      case Fault::KillInFlight: {
        // Stopped first, so the call is surely in flight when the kill comes.
        server_->pause();
        // Read before the thread starts, because this thread is then busy inside run until the
        // call ends.
        const auto pid = static_cast<pid_t>(server_->pid());
        std::thread killer([pid] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          ::kill(pid, SIGKILL);
        });
        // The kill comes after 300 ms, well before the 1500 ms deadline, so the call ends by the
        // lost connection and not by the timeout.
        outcome = run(row.action);
        // A thread still joinable when its object is destroyed would end the whole test program.
        killer.join();
        server_->kill();
        break;
      }
      case Fault::KillBetweenCalls:
        server_->kill();
        outcome = run(row.action);
        break;
      case Fault::HangInFlight:
        server_->pause();
        outcome = run(row.action);
        // A hung server must use up the deadline: at least 1450 ms here, and at most 2500 ms by
        // the check in expectRefused.
        EXPECT_GE(outcome.elapsedMs, deadlineMs() - 50);
        break;
    }
    expectRefused(outcome, QString::fromUtf8(row.expected), typed);

    // A paused process still exists and only needs to go on; a killed one needs a new start.
    if (row.fault == Fault::HangInFlight)
      server_->resume();
    else
      startServer();
    outcome = run(row.action);
    EXPECT_TRUE(outcome.produced) << outcome.shown.join(u'\n').toStdString();
    // The recovered call must not show the error of the failed one again.
    EXPECT_EQ(outcome.message, QString());
    EXPECT_EQ(filters(), typed);
  }
}

}  // namespace
