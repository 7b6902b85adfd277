#include "CheckResultServ.h"
#include "EAbort.h"
#include "ENetError.h"
#include "Frame.h"
#include "ScriptedPrompts.h"
#include "ServerTestSupport.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QtEndian>

#include <csignal>
#include <thread>

using TestDatabases::Engine;

namespace {
OleVariant getLote(TNetConnection& link, QString list, const QString& lot = QStringLiteral("L1")) {
  return link.AppServer().call(QStringLiteral("GetLote"),
                               {NetArg::ref(list), NetArg::value(OleVariant(lot)), NetArg::value(OleVariant(QString()))});
}

qsizetype rowsOfLot(TNetConnection& link, const QString& list = QStringLiteral("T")) {
  return Consiste::CheckResultServ(getLote(link, list), false, 0).rowCount;
}

// A raw client socket that has introduced itself, for bytes no link would send.
std::unique_ptr<QTcpSocket> rawClient(quint16 port) {
  auto socket = std::make_unique<QTcpSocket>();
  socket->connectToHost(QStringLiteral("127.0.0.1"), port);
  EXPECT_TRUE(socket->waitForConnected(5000));
  socket->write(Wire::frame(
      Wire::Hello{Wire::kProtocolVersion, QStringLiteral("MAV71400.rdmProducaoGeral"), AppServerProcess::testSecret()}));
  return socket;
}

// Reads frames until the server closes the connection; returns the faults it sent.
QStringList faultsUntilClosed(QTcpSocket& socket) {
  FrameReader reader;
  QStringList faults;
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 10000) {
    socket.waitForReadyRead(200);
    reader.feed(socket.readAll());
    while (auto payload = reader.next())
      if (auto m = Wire::decode(*payload, nullptr); m && std::holds_alternative<Wire::Fault>(*m))
        faults << std::get<Wire::Fault>(*m).message;
    if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0) return faults;
  }
  faults << QStringLiteral("<still open>");
  return faults;
}

template <typename F>
QString netErrorOf(F&& f) {
  try {
    f();
  } catch (const ENetError& e) {
    return e.userText();
  }
  return QStringLiteral("<no ENetError>");
}

class Link : public testing::Test {
 protected:
  static void TearDownTestSuite() { releaseServers(); }
  void TearDown() override {
    if (HasFailure()) printServerLogs();
  }
  void SetUp() override { ERP_SKIP_UNLESS_ENGINE(Engine::SQLite); }
  quint16 sharedPort() { return fixtureServer(Engine::SQLite).server->port(); }
};
}  // namespace

TEST_F(Link, AnUnknownServerNameIsRefusedWithItsName) {
  auto link = linkTo(sharedPort());
  link->setServerName(QStringLiteral("MAV71400.rdmNaoExiste"));
  const QString refused = QStringLiteral("O servidor de aplicação não conhece o módulo \"MAV71400.rdmNaoExiste\".");
  EXPECT_EQ(netErrorOf([&] { link->AppServer(); }), refused);
  EXPECT_FALSE(link->Connected());
  // Connecting through Connected reports the refusal only with ThrowException; without it the
  // link stays closed and the next call reports it.
  link->setConnected(true);
  EXPECT_FALSE(link->Connected());
  link->setThrowException(true);
  EXPECT_EQ(netErrorOf([&] { link->setConnected(true); }), refused);
}

TEST_F(Link, ErrorRepliesBecomeMessagesAndTheConnectionStaysUsable) {
  auto link = linkTo(sharedPort());
  const OleVariant unknown = link->AppServer().call(QStringLiteral("GetNada"), {});
  ASSERT_TRUE(unknown.isError());
  EXPECT_EQ(unknown.errorMessage(), QStringLiteral("O módulo \"MAV71400.rdmProducaoGeral\" não tem o método \"GetNada\"."));
  const OleVariant arity = link->AppServer().call(QStringLiteral("getlote"), {NetArg::value(OleVariant(QStringLiteral("T")))});
  ASSERT_TRUE(arity.isError());
  EXPECT_EQ(arity.errorMessage(), QStringLiteral("O método GetLote espera 3 argumentos; recebeu 1."));
  const OleVariant type = link->AppServer().call(
      QStringLiteral("GetLote"), {NetArg::value(OleVariant(QStringLiteral("T"))), NetArg::value(OleVariant(qint64(5))),
                                  NetArg::value(OleVariant(QString()))});
  ASSERT_TRUE(type.isError());
  EXPECT_EQ(type.errorMessage(), QStringLiteral("O argumento 2 de GetLote deve ser texto; recebeu inteiro."));
  EXPECT_EQ(rowsOfLot(*link), 3);

  // CheckResultServ with true shows the text and ends the operation with the silent abort.
  ScopedScriptedPrompts prompts;
  EXPECT_THROW(Consiste::CheckResultServ(unknown, true, 0), EAbort);
  EXPECT_EQ(prompts->lastError(), unknown.errorMessage());
  EXPECT_THROW(Consiste::CheckResultServ(OleVariant(QStringLiteral("texto")), true, 0), EAbort);
  EXPECT_EQ(prompts->lastError(), QStringLiteral("O servidor de aplicação não devolveu dados (a resposta é do tipo text)."));

  link->setThrowException(true);
  EXPECT_EQ(netErrorOf([&] { link->AppServer().call(QStringLiteral("GetNada"), {}); }), unknown.errorMessage());
}

TEST_F(Link, EveryConnectAsksBeforeConnectForTheAddressAndAClosedLinkReconnects) {
  auto link = linkTo(0);
  int connects = 0;
  const quint16 port = sharedPort();
  link->BeforeConnect = [&](QObject* sender) {
    ++connects;
    auto* self = qobject_cast<TNetConnection*>(sender);
    self->setHost(QStringLiteral("127.0.0.1"));
    self->setPort(port);
  };
  link->setConnected(true);
  EXPECT_TRUE(link->Connected());
  EXPECT_EQ(connects, 1);
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(connects, 1);
  link->setConnected(false);
  EXPECT_FALSE(link->Connected());
  // The screen reopened after a close: reading AppServer connects again.
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(connects, 2);
}

TEST_F(Link, AServerThatCannotBeReachedFailsAtOnceWithItsAddress) {
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
  const quint16 freePort = probe.serverPort();
  probe.close();
  auto link = linkTo(freePort);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(netErrorOf([&] { link->AppServer(); }),
            QStringLiteral("Servidor de aplicação 127.0.0.1:%1 não responde: conexão recusada. Verifique se o servidor está "
                           "em execução e a configuração [AppServer] Host e Port.")
                .arg(freePort));
  EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(Link, AServerStoppedAndStartedAgainIsReachedByTheNextCall) {
  auto database = fixtureDatabase(Engine::SQLite);
  AppServerProcess server(database->profile());
  server.start();
  auto link = linkTo(server.port());
  EXPECT_EQ(rowsOfLot(*link), 3);
  server.stop();
  EXPECT_NE(netErrorOf([&] { rowsOfLot(*link); }).indexOf(u"não responde: conexão recusada"), -1);
  server.start();
  EXPECT_EQ(rowsOfLot(*link), 3);
  // Killed without any goodbye and started again: the link notices the dead connection.
  server.kill();
  server.start();
  EXPECT_EQ(rowsOfLot(*link), 3);
}

TEST_F(Link, ACallPastItsDeadlineFailsWhenTheDeadlineEndsAndTheNextCallWorks) {
  auto database = fixtureDatabase(Engine::SQLite);
  AppServerProcess server(database->profile());
  server.start();
  auto link = linkTo(server.port(), 700);
  EXPECT_EQ(rowsOfLot(*link), 3);
  server.pause();
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(
      netErrorOf([&] { rowsOfLot(*link); }),
      QStringLiteral("Servidor de aplicação 127.0.0.1:%1 não responde: GetLote sem resposta em 700 ms.").arg(server.port()));
  EXPECT_GE(clock.elapsed(), 650);
  EXPECT_LT(clock.elapsed(), 3000);
  server.resume();
  EXPECT_EQ(rowsOfLot(*link), 3);
}

TEST_F(Link, AServerThatDiesInTheMiddleOfACallFailsItAtOnce) {
  auto database = fixtureDatabase(Engine::SQLite);
  AppServerProcess server(database->profile());
  server.start();
  auto link = linkTo(server.port(), 20000);
  EXPECT_EQ(rowsOfLot(*link), 3);
  server.pause();
  const auto pid = static_cast<pid_t>(server.pid());
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
  });
  QElapsedTimer clock;
  clock.start();
  const QString message = netErrorOf([&] { rowsOfLot(*link); });
  killer.join();
  EXPECT_EQ(
      message,
      QStringLiteral("A conexão com o servidor de aplicação 127.0.0.1:%1 foi encerrada durante GetLote.").arg(server.port()));
  EXPECT_LT(clock.elapsed(), 5000);
  server.kill();
}

TEST_F(Link, AFramingViolationClosesThatConnectionOnly) {
  auto link = linkTo(sharedPort());
  EXPECT_EQ(rowsOfLot(*link), 3);
  {
    auto socket = rawClient(sharedPort());
    char header[4];
    qToBigEndian<quint32>(0x7FFFFFFFu, header);
    socket->write(header, 4);
    const QStringList faults = faultsUntilClosed(*socket);
    ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
    EXPECT_NE(faults[0].indexOf(u"recusou uma mensagem de 2147483647 bytes"), -1) << faults[0].toStdString();
  }
  {
    // A text that is not UTF-8, in a well-formed frame: the peer is told it was invalid, the
    // English detail goes to the server's log only.
    auto socket = rawClient(sharedPort());
    const QByteArray payload = QByteArray::fromHex("840301674765744c6f7465818200820862c328");
    QByteArray frame = Frame::begin() + payload;
    Frame::finish(frame);
    socket->write(frame);
    const QStringList faults = faultsUntilClosed(*socket);
    ASSERT_FALSE(faults.isEmpty());
    EXPECT_EQ(faults.last(), QStringLiteral("O servidor de aplicação recebeu uma mensagem inválida."))
        << faults.last().toStdString();
  }
  // The link opened before is untouched.
  EXPECT_EQ(rowsOfLot(*link), 3);
}

TEST_F(Link, AFullServerMakesRoomByClosingTheConnectionIdleLongest) {
  auto database = fixtureDatabase(Engine::SQLite);
  AppServerProcess server(database->profile(), {.maxConnections = 2});
  server.start();
  auto first = linkTo(server.port()), second = linkTo(server.port()), third = linkTo(server.port());
  int firstConnects = 0;
  first->BeforeConnect = [&](QObject*) { ++firstConnects; };
  EXPECT_EQ(rowsOfLot(*first), 3);
  EXPECT_EQ(rowsOfLot(*second), 3);
  const int connectsBefore = firstConnects;
  // The first has been idle longest: it makes room, and its next call connects again unasked.
  EXPECT_EQ(rowsOfLot(*third), 3);
  QThread::msleep(100);
  EXPECT_EQ(rowsOfLot(*first), 3);
  EXPECT_EQ(firstConnects, connectsBefore + 1);
  EXPECT_NE(server.log().indexOf(u"closed to make room: idle longest"), -1);
}

// Waits until the server's log holds the text `count` times; false after 10 s.
bool logReaches(AppServerProcess& server, QStringView text, qsizetype count) {
  QElapsedTimer clock;
  clock.start();
  while (server.log().count(text) < count) {
    if (clock.elapsed() > 10000) return false;
    QThread::msleep(50);
  }
  return true;
}

TEST_F(Link, AConnectionParkedWhileIdleAnswersItsNextCalls) {
  auto database = fixtureDatabase(Engine::SQLite);
  // Several connection threads, so a connection may come back to another than it left.
  AppServerProcess server(database->profile(), {.databaseSessions = 6});
  server.start();
  auto link = linkTo(server.port());
  auto other = linkTo(server.port());
  int connects = 0;
  link->BeforeConnect = [&](QObject*) { ++connects; };
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(rowsOfLot(*other, QStringLiteral("0001")), 2);
  const int connectsBefore = connects;
  for (int round = 1; round <= 2; ++round) {
    ASSERT_TRUE(logReaches(server, u"ms idle", 2 * round)) << server.log().toStdString();
    // Both answered on the connection they had, the one woken first while the other is parked.
    EXPECT_EQ(rowsOfLot(*link), 3);
    EXPECT_EQ(rowsOfLot(*link, QStringLiteral("0003")), 1);
    EXPECT_EQ(rowsOfLot(*other, QStringLiteral("0001")), 2);
    EXPECT_TRUE(logReaches(server, u"active again: on connections-", 2 * round)) << server.log().toStdString();
  }
  EXPECT_EQ(connects, connectsBefore) << "a parked connection was closed instead";
}

TEST_F(Link, AParkedConnectionEvictedOrIdleTooLongIsClosedWithItsFault) {
  auto database = fixtureDatabase(Engine::SQLite);
  AppServerProcess server(database->profile(), {.maxConnections = 2, .idleTimeoutMs = 4000});
  server.start();
  auto evicted = rawClient(server.port());
  ASSERT_TRUE(evicted->waitForReadyRead(5000)) << "no welcome";
  auto link = linkTo(server.port());
  EXPECT_EQ(rowsOfLot(*link), 3);
  ASSERT_TRUE(logReaches(server, u"ms idle", 2)) << server.log().toStdString();
  // The raw client has been idle longest: it makes room while parked, and gets the fault before
  // the close.
  auto third = linkTo(server.port());
  EXPECT_EQ(rowsOfLot(*third), 3);
  QStringList faults = faultsUntilClosed(*evicted);
  ASSERT_EQ(faults.size(), 1) << faults.join(u'\n').toStdString();
  EXPECT_EQ(faults[0], QStringLiteral("O servidor de aplicação encerrou esta conexão ociosa para atender outra; ela é refeita na "
                                      "próxima chamada."));
  // A connection parked until its idle time is up is closed there, with the idle fault (the
  // link goes, so the newcomer finds room).
  link.reset();
  auto sleeper = rawClient(server.port());
  ASSERT_TRUE(sleeper->waitForReadyRead(5000)) << "no welcome";
  ASSERT_TRUE(logReaches(server, u"ms idle", 4)) << server.log().toStdString();
  faults = faultsUntilClosed(*sleeper);
  ASSERT_FALSE(faults.isEmpty());
  EXPECT_EQ(faults.last(),
            QStringLiteral("O servidor de aplicação encerrou a conexão, ociosa há 4 s; ela é refeita na próxima chamada."));
  EXPECT_NE(server.log().indexOf(u"idle for 4000 ms; closing"), -1) << server.log().toStdString();
  // The links that were served go on. The third has been idle as long as the sleeper, so it is
  // closed too; once it is, its next call connects again (a call crossing the close would fail).
  ASSERT_TRUE(logReaches(server, u"idle for 4000 ms; closing", 2)) << server.log().toStdString();
  EXPECT_EQ(rowsOfLot(*third), 3);
}

TEST_F(Link, ManyClientsAtOnceEachGetTheirOwnAnswers) {
  const quint16 port = sharedPort();
  constexpr int kClients = 24, kCalls = 20;
  std::vector<std::thread> clients;
  std::atomic<int> right{0};
  std::vector<QString> failures(kClients);
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      try {
        auto link = linkTo(port);
        const QString list = c % 2 ? QStringLiteral("0001") : QStringLiteral("0003");
        for (int i = 0; i < kCalls; ++i)
          if (rowsOfLot(*link, list) == (c % 2 ? 2 : 1)) ++right;
      } catch (const std::exception& e) {
        failures[size_t(c)] = QString::fromUtf8(e.what());
      }
    });
  for (auto& t : clients) t.join();
  for (const QString& f : failures) EXPECT_TRUE(f.isEmpty()) << f.toStdString();
  EXPECT_EQ(right.load(), kClients * kCalls);
}

namespace {
class ServerDeadline : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override { ERP_SKIP_UNLESS_ENGINE(GetParam()); }
};
}  // namespace

// Each engine is stopped its own way: SQLite and Firebird from the watchdog thread, PostgreSQL by
// its statement timeout.
TEST_P(ServerDeadline, StopsAQueryThatRunsTooLong) {
  auto database = fixtureDatabase(GetParam(), {.withDemoData = true, .size = *DemoData::namedSize(QStringLiteral("demo"))});
  AppServerProcess server(database->profile(), {.deadlineMs = 1});
  server.start();
  auto link = linkTo(server.port());
  QString all = QStringLiteral("T"), list, allCompletion = QStringLiteral("T");
  const OleVariant answer =
      link->AppServer().call(QStringLiteral("GetCurvaQtde"),
                             {NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant::date(0)),
                              NetArg::value(OleVariant(QString())), NetArg::value(OleVariant(QString())), NetArg::ref(all),
                              NetArg::ref(list), NetArg::ref(allCompletion), NetArg::value(OleVariant::date(0)),
                              NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(QStringLiteral("0001")))});
  ASSERT_TRUE(answer.isError()) << server.log().toStdString();
  EXPECT_EQ(answer.errorMessage(), QStringLiteral("O servidor de aplicação excedeu o tempo limite de 1 ms em GetCurvaQtde."));
  EXPECT_NE(server.log().indexOf(u"deadline of 1 ms exceeded"), -1) << server.log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerDeadline, testing::ValuesIn(TestDatabases::allEngines()), engineName);

// SIGTERM just after a peer went: the worker of that connection may be ending on its thread
// while the server closes the others, and the server must still stop cleanly (exit 0).
TEST(ServerShutdown, StopsCleanlyRightAfterAPeerLeft) {
  auto database = fixtureDatabase(Engine::SQLite);
  for (int round = 0; round < 30; ++round) {
    AppServerProcess server(database->profile());
    server.start();
    {
      QTcpSocket peer;
      peer.connectToHost(QStringLiteral("127.0.0.1"), server.port());
      ASSERT_TRUE(peer.waitForConnected(5000));
      peer.disconnectFromHost();
    }
    // The race is in the few milliseconds while the server notices the peer's end.
    QThread::msleep(static_cast<unsigned long>(round % 6) * 2);
    server.stop();
    ASSERT_FALSE(server.running());
    EXPECT_EQ(server.exitCode(), 0) << "round " << round << ": " << server.log().toStdString();
  }
}

TEST_F(Link, AConnectionIdlePastTheTimeoutIsClosedAndTheNextCallConnectsAgainUnasked) {
  auto database = fixtureDatabase(Engine::SQLite);
  AppServerProcess server(database->profile(), {.idleTimeoutMs = 1000});
  server.start();
  auto link = linkTo(server.port());
  int connects = 0;
  link->BeforeConnect = [&](QObject*) { ++connects; };
  EXPECT_EQ(rowsOfLot(*link), 3);
  const int before = connects;
  QThread::msleep(1500);
  EXPECT_EQ(rowsOfLot(*link), 3);
  EXPECT_EQ(connects, before + 1);
  EXPECT_NE(server.log().indexOf(u"idle for 1000 ms; closing"), -1) << server.log().toStdString();
}

TEST_F(Link, ConnectedClientsCostNoDatabaseSessionUntilTheyCallAndShareAFew) {
  auto database = fixtureDatabase(Engine::SQLite);
  AppServerProcess server(database->profile(), {.maxConnectionsPerAddress = 200, .databaseSessions = 3});
  server.start();
  std::vector<std::unique_ptr<TNetConnection>> links;
  for (int i = 0; i < 100; ++i) {
    links.push_back(linkTo(server.port()));
    links.back()->setConnected(true);
    ASSERT_TRUE(links.back()->Connected()) << "client " << i;
  }
  EXPECT_EQ(server.log().count(u" database session "), 0) << "an idle client holds a database session";
  std::vector<std::thread> callers;
  std::atomic<int> right{0};
  // Ten more clients calling at once, each on its own thread, while the hundred stay idle.
  for (int t = 0; t < 10; ++t)
    callers.emplace_back([&] {
      auto own = linkTo(server.port());
      for (int i = 0; i < 10; ++i)
        if (rowsOfLot(*own) == 3) ++right;
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(right, 100);
  EXPECT_LE(server.log().count(u" database session "), 3);
}
