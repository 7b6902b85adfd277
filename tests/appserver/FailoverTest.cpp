// Several application servers behind one link: the connect goes to the first server that answers,
// and a read-only call whose server dies or stops runs once more on the next one.
#include "CheckResultServ.h"
#include "ENetError.h"
#include "Frame.h"
#include "ScriptedServer.h"
#include "ServerAddresses.h"
#include "ServerTestSupport.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

using TestDatabases::Engine;

namespace {
// Tests that want no second run replace this list with an empty one through setReadOnlyMethods.
const QStringList kReadOnly{QStringLiteral("GetLote"), QStringLiteral("GetCurvaQtde")};

// AppServer() connects a link that is still closed, so this one helper covers both the connect and
// the call. The 3 the tests expect is the fixture's lot L1: sub-lots 01 and 02 in branch 0001 and
// sub-lot 01 in branch 0003. The first argument goes by reference and so needs a named variable.
qsizetype rowsOfLot(TNetConnection& link) {
  QString list = QStringLiteral("T");
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetLote"),
      {NetArg::ref(list), NetArg::value(OleVariant(QStringLiteral("L1"))), NetArg::value(OleVariant(QString()))});
  return Consiste::CheckResultServ(answer, false, 0).rowCount;
}

// The link comes back unconnected; the first AppServer() or setConnected(true) walks the
// addresses, starting with the first port and going on through the others in their written order.
std::unique_ptr<TNetConnection> linkOver(quint16 first, const QString& others, int deadlineMs = 3000) {
  auto link = linkTo(first, deadlineMs);
  link->setServers(others);
  link->setReadOnlyMethods(kReadOnly);
  return link;
}

// Gives the same text that ConnectedAddress() and the error messages use, so it serves both to
// build server lists and to state expectations.
QString local(quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); }

// A loopback port nothing listens on.
quint16 closedPort() {
  // Port 0 lets the system pick a free port. The probe stops listening when it goes out of scope,
  // so a later connect to that port is refused.
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  return probe.serverPort();
}

// Welcomes every Hello with version 2.
std::optional<Wire::Message> otherVersion(const Wire::Message& m) {
  // The client speaks version 1, so it must drop this server after the Welcome although the TCP
  // connect succeeded.
  if (std::holds_alternative<Wire::Hello>(m)) return Wire::Welcome{2, QStringLiteral("MAV71400.rdmProducaoGeral")};
  return std::nullopt;
}

// Welcomes the Hello, then turns every call away as a stopping server does.
std::optional<Wire::Message> stopping(const Wire::Message& m) {
  if (std::holds_alternative<Wire::Hello>(m))
    return Wire::Welcome{Wire::kProtocolVersion, QStringLiteral("MAV71400.rdmProducaoGeral")};
  // The fault carries the id of the call it answers, and the ShuttingDown refusal is what sets it
  // apart from an ordinary fault.
  if (const auto* call = std::get_if<Wire::Call>(&m))
    return Wire::Fault{call->id, QStringLiteral("O servidor de aplicação está sendo encerrado."), Wire::Refusal::ShuttingDown};
  return std::nullopt;
}

// Two real server processes share one SQLite database, so the same call gives the same rows
// whichever of them answers. Tests tell the servers apart by port alone.
class Failover : public testing::Test {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(Engine::SQLite);
    database_ = fixtureDatabase(Engine::SQLite);
    for (auto& server : servers_) {
      AppServerProcess::Options options;
      options.deadlineMs = 2000;
      server = std::make_unique<AppServerProcess>(database_->profile(), options);
      server->start();
    }
  }
  void TearDown() override {
    // The logs are printed while the server objects still exist. A slot is null when SetUp ended
    // before creating that server, hence the check on each one.
    if (!HasFailure()) return;
    for (auto& server : servers_)
      if (server) std::fprintf(stderr, "--- server on %u ---\n%s\n", unsigned(server->port()), qUtf8Printable(server->log()));
  }
  // Declared before the servers on purpose: members are destroyed in reverse order, so both
  // processes are gone before their database is.
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<AppServerProcess> servers_[2];
};
}  // namespace

TEST(ServerAddressList, ReadsTheListAsTheHostWritesIt) {
  struct Case {
    const char* name;
    QString list;
    QStringList addresses;  // after the default 10.0.0.1:7400
    QStringList rejected, duplicates;
  };
  const Case cases[] = {
      {"empty", QString(), {}, {}, {}},
      {"ports, default port, IPv6, separators",
       QStringLiteral(" b:7401;c  [::1]:7402,[fe80::1]"),
       {QStringLiteral("b:7401"), QStringLiteral("c:7400"), QStringLiteral("[::1]:7402"), QStringLiteral("[fe80::1]:7400")},
       {},
       {}},
      {"duplicates, the default among them, hosts compared ignoring case",
       QStringLiteral("b:7401, B:7401, 10.0.0.1, 10.0.0.1:7400"),
       {QStringLiteral("b:7401")},
       {},
       {QStringLiteral("B:7401"), QStringLiteral("10.0.0.1"), QStringLiteral("10.0.0.1:7400")}},
      {"bad entries named with their fault",
       QStringLiteral("b:porta, c:0, :7401, ::1, [::1, [::1]x, d:70000"),
       {},
       {QStringLiteral("b:porta: a porta não é um número"), QStringLiteral("c:0: a porta 0 não é válida"),
        QStringLiteral(":7401: falta o nome do servidor"),
        QStringLiteral("::1: um endereço IPv6 vai entre colchetes, como [::1]:7400"),
        QStringLiteral("[::1: falta o \"]\" do endereço IPv6"), QStringLiteral("[::1]x: depois do \"]\" só pode vir \":porta\""),
        QStringLiteral("d:70000: a porta 70000 não é válida")},
       {}},
  };
  for (const Case& c : cases) {
    const ServerAddresses read = ServerAddresses::from(QStringLiteral("10.0.0.1"), 7400, c.list);
    QStringList addresses;
    for (const ServerAddress& a : read.addresses) addresses << a.text();
    // The default address leads the result in every case, even when the list is empty or holds
    // nothing but bad entries.
    EXPECT_EQ(addresses, QStringList{QStringLiteral("10.0.0.1:7400")} + c.addresses) << c.name;
    EXPECT_EQ(read.rejected, c.rejected) << c.name;
    EXPECT_EQ(read.duplicates, c.duplicates) << c.name;
  }
}

TEST_F(Failover, TheLinkConnectsToTheFirstServerThatAnswersTheHello) {
  ScriptedServer versionTwo(&otherVersion);
  const quint16 closed = closedPort();
  const quint16 live = servers_[1]->port();
  // Refused, unresolvable, another protocol version, a repeat, then a server that serves.
  auto link = linkOver(
      closed,
      QStringLiteral("servidor-inexistente.invalid:7400, %1, %2, %3").arg(local(versionTwo.port()), local(closed), local(live)));
  // This first call makes the link pass over the earlier addresses, each failing in its own way,
  // before GetLote reaches the live server.
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(link->ConnectedAddress(), local(live));
  EXPECT_EQ(versionTwo.served(), 1);
  // Further calls stay on that server.
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(link->ConnectedAddress(), local(live));
}

TEST_F(Failover, WhenNoServerAnswersOneMessageNamesEveryAddress) {
  ScriptedServer versionTwo(&otherVersion);
  const quint16 closed = closedPort();
  // The last entry cannot be parsed and is never a connect target, yet its fault has to appear in
  // the final message beside those of the servers tried.
  auto link =
      linkOver(closed, QStringLiteral("servidor-inexistente.invalid:7400, %1, 127.0.0.1:porta").arg(local(versionTwo.port())));
  QString message;
  QElapsedTimer clock;
  clock.start();
  try {
    // If this did not throw, the message would stay empty and the checks on its parts below would
    // fail.
    link->AppServer();
  } catch (const ENetError& e) {
    message = e.userText();
  }
  // The 3000 ms deadline covers the whole walk, not each address; the extra 1000 ms is slack for
  // the machine.
  EXPECT_LT(clock.elapsed(), 3000 + 1000);
  EXPECT_FALSE(link->Connected());
  // For the name that does not resolve only the address and colon are checked, which leaves the
  // wording of the lookup error open.
  for (const QString& part :
       {QStringLiteral("Nenhum servidor de aplicação atendeu."), local(closed) + QStringLiteral(": conexão recusada"),
        QStringLiteral("servidor-inexistente.invalid:7400: "),
        local(versionTwo.port()) + QStringLiteral(": fala a versão 2 do protocolo, e este cliente a versão 1"),
        QStringLiteral("127.0.0.1:porta: a porta não é um número"), QStringLiteral("[AppServer] Host, Port e Servers")})
    EXPECT_TRUE(message.contains(part)) << part.toStdString() << " not in: " << message.toStdString();
}

TEST_F(Failover, EveryCallWhoseServerIsKilledMidCallIsAnsweredByTheNextWithinItsDeadline) {
  constexpr int kClients = 8;
  constexpr int kDeadlineMs = 3000;
  const quint16 first = servers_[0]->port();
  const QString next = local(servers_[1]->port());
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  struct Result {
    qsizetype rows = -1;
    qint64 ms = -1;
    QString address, error;
  };
  // Sized before any thread starts, so each client writes its own element without a lock and no
  // element moves. The main thread reads them only after the joins.
  std::vector<Result> results(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      auto link = linkOver(first, next, kDeadlineMs);
      try {
        // Connecting before the count goes up ensures that each counted client already sits on the
        // first server when it is paused.
        link->setConnected(true);
        ++connected;
        // Waits at most 1000 x 10 ms, about ten seconds, so a client cannot hang for good if the
        // signal never comes.
        for (int wait = 0; wait < 1000 && !go; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QElapsedTimer clock;
        clock.start();
        results[i].rows = rowsOfLot(*link);
        results[i].ms = clock.elapsed();
        results[i].address = link->ConnectedAddress();
      } catch (const std::exception& e) {
        // An exception that left the thread function would end the whole test process, so it is
        // kept as text for the main thread to check.
        results[i].error = QString::fromUtf8(e.what());
      }
    });
  for (int wait = 0; wait < 500 && connected < kClients; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(connected, kClients);
  // The server takes every call in and answers none, then dies.
  servers_[0]->pause();
  // Raised only after the pause: a client released earlier could still get its answer from the
  // first server. The 300 ms give the calls time to be sent and left waiting before the kill.
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  servers_[0]->kill();
  for (auto& c : clients) c.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(results[i].error, QString()) << "client " << i;
    EXPECT_EQ(results[i].rows, 3) << "client " << i;
    EXPECT_EQ(results[i].address, next) << "client " << i;
    // The time includes the wait on the paused server and the second run, so the retry has to fit
    // what is left of the same deadline instead of starting a new one.
    EXPECT_LE(results[i].ms, kDeadlineMs + 1000) << "client " << i;
  }
}

TEST_F(Failover, AStoppingServerSendsItsClientsToTheNextAndASingleAddressStaysAsItWas) {
  const quint16 first = servers_[0]->port();
  auto link = linkOver(first, local(servers_[1]->port()));
  auto single = linkTo(first, 3000);
  // Both links must be connected to the first server before it stops; otherwise they would merely
  // connect elsewhere or fail at once, without losing a connection.
  ASSERT_EQ(rowsOfLot(*link), 3);
  ASSERT_EQ(rowsOfLot(*single), 3);
  EXPECT_EQ(link->ConnectedAddress(), local(first));
  // An orderly stop, unlike the kill in the other tests, so the process has to end with exit code
  // 0.
  servers_[0]->stop();
  EXPECT_EQ(servers_[0]->exitCode(), 0);
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(link->ConnectedAddress(), local(servers_[1]->port()));
  // One address: the failure is the server's own, as before there were lists.
  QString message;
  try {
    rowsOfLot(*single);
  } catch (const ENetError& e) {
    message = e.userText();
  }
  EXPECT_EQ(message, QStringLiteral(
                         "Servidor de aplicação %1 não responde: conexão recusada. Verifique se o servidor está em execução e a "
                         "configuração [AppServer] Host e Port.")
                         .arg(local(first)));
}

TEST_F(Failover, OnlyTheReadOnlyMethodsRunAgainOnAnotherServer) {
  const quint16 first = servers_[0]->port();
  auto link = linkOver(first, local(servers_[1]->port()));
  // Empties the list linkOver has set, so GetLote no longer counts as a method that may run twice.
  link->setReadOnlyMethods({});
  ASSERT_EQ(rowsOfLot(*link), 3);
  servers_[0]->pause();
  // The process is killed by its pid: the QProcess that started it belongs to this thread.
  const auto pid = static_cast<pid_t>(servers_[0]->pid());
  // The main thread is blocked inside the call while the server is paused, so the kill has to come
  // from another thread.
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
  });
  QString message;
  try {
    rowsOfLot(*link);
  } catch (const ENetError& e) {
    message = e.userText();
  }
  killer.join();
  servers_[0]->kill();
  // The second server is up, yet the error reaches the caller: the first server may already have
  // carried out the call, and a method not listed as read-only must not run twice.
  EXPECT_EQ(message, QStringLiteral("A conexão com o servidor de aplicação %1 foi encerrada durante GetLote.").arg(local(first)));
  // The next call connects again, to the server that is left.
  EXPECT_EQ(rowsOfLot(*link), 3);
}

TEST_F(Failover, ACallTurnedAwayAsShuttingDownRunsOnTheNextServer) {
  ScriptedServer turningAway(&stopping);
  auto link = linkOver(turningAway.port(), local(servers_[1]->port()));
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(link->ConnectedAddress(), local(servers_[1]->port()));
  EXPECT_EQ(turningAway.served(), 1);
  // Not a read-only method: the refusal is the answer, as any fault is.
  link->setReadOnlyMethods({});
  // Without this the link would stay on the second server. Dropping the connection makes the next
  // call start again at the first address, the one that turns calls away.
  link->setConnected(false);
  QString list = QStringLiteral("T");
  const OleVariant refused = link->AppServer().call(
      QStringLiteral("GetLote"),
      {NetArg::ref(list), NetArg::value(OleVariant(QStringLiteral("L1"))), NetArg::value(OleVariant(QString()))});
  // The refusal comes back as an error value in the answer and is not thrown, and the link stays
  // on the server that gave it.
  ASSERT_TRUE(refused.isError());
  EXPECT_EQ(refused.errorMessage(), QStringLiteral("O servidor de aplicação está sendo encerrado."));
  EXPECT_EQ(link->ConnectedAddress(), local(turningAway.port()));
}
