// Application servers on machines of their own, in the network namespaces that
// tests/topology/topology-test.sh makes, and clients on another: this binary runs in the clients'
// namespace and starts each server in its own. Beyond loopback the servers speak only TLS and ask
// for the secret, as every real installation does.
#include "CheckResultServ.h"
#include "Database.h"
#include "ENetError.h"
#include "HostSettings.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <atomic>
#include <thread>
#include <vector>

using TestDatabases::Engine;

namespace {
// One port serves for all servers, since each listens on its own machine's address.
constexpr quint16 kPort = 7801;
// Given to the servers and to the client links alike; the time limits in the tests are this plus
// one second.
constexpr int kDeadlineMs = 3000;

struct Machine {
  QString ns, address;
};

// From the script: ERP_TOPOLOGY_SERVERS="ns=address ns=address ...".
std::vector<Machine> serverMachines() {
  std::vector<Machine> machines;
  for (const QString& spec : qEnvironmentVariable("ERP_TOPOLOGY_SERVERS").split(u' ', Qt::SkipEmptyParts))
    machines.push_back({spec.section(u'=', 0, 0), spec.section(u'=', 1)});
  return machines;
}

QString endpoint(const Machine& m) { return QStringLiteral("%1:%2").arg(m.address).arg(kPort); }

// Asks for lot L1, for which the tests expect 3 rows. The first argument is passed by reference
// and therefore needs a variable.
qsizetype lotRows(TNetConnection& link) {
  QString list = QStringLiteral("T");
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetLote"),
      {NetArg::ref(list), NetArg::value(OleVariant(QStringLiteral("L1"))), NetArg::value(OleVariant(QString()))});
  return Consiste::CheckResultServ(answer, false, 0).rowCount;
}

class Topology : public testing::Test {
 protected:
  // The order counts: the certificate needs the machines' addresses, and the servers need the
  // certificate files and the database.
  void SetUp() override {
    machines_ = serverMachines();
    // Two is the least that leaves a server to take over when the first is gone. After a skip here
    // GoogleTest still runs TearDown(), which therefore has to cope with no servers.
    if (machines_.size() < 2) GTEST_SKIP() << "run through tests/topology/topology-test.sh, which makes the namespaces";
    ASSERT_TRUE(folder_.isValid());
    ASSERT_TRUE(makeCertificate());
    // PostgreSQL on machines of their own when the script made them, else an SQLite file.
    standbyHost_ = qEnvironmentVariable("ERP_TEST_PG_STANDBY_HOST");
    database_ = fixtureDatabase(standbyHost_.isEmpty() ? Engine::SQLite : Engine::PostgreSQL);
    // Waits until the copied data has arrived, so that no server starts beside a standby still
    // without the company's lots.
    if (!standbyHost_.isEmpty()) ASSERT_TRUE(standbyHasTheCompany());
    for (const Machine& m : machines_) {
      AppServerProcess::Options options;
      if (!standbyHost_.isEmpty()) {
        options.standbyHost = standbyHost_;
        options.standbyPort = qEnvironmentVariableIntValue("ERP_TEST_PG_STANDBY_PORT");
      }
      options.deadlineMs = kDeadlineMs;
      options.listen = m.address;
      options.port = kPort;
      options.tlsCertificateFile = folder_.filePath(QStringLiteral("server.pem"));
      options.tlsKeyFile = folder_.filePath(QStringLiteral("server.key"));
      // Put in front of the server's command, "ip netns exec <ns>" makes it run inside that
      // machine's namespace while the test stays in the clients' one.
      options.launcher = {QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("exec"), m.ns};
      servers_.push_back(std::make_unique<AppServerProcess>(database_->profile(), options));
      servers_.back()->start();
    }
    // The clients' host settings: TLS, trusting the installation's certificate.
    const QString path = folder_.filePath(QStringLiteral("host.ini"));
    {
      // The inner block destroys the QSettings object, which writes the file to disk before
      // setPath() names it.
      QSettings ini(path, QSettings::IniFormat);
      ini.setValue(QStringLiteral("AppServer/Tls"), true);
      ini.setValue(QStringLiteral("AppServer/TlsCaCertificate"), folder_.filePath(QStringLiteral("server.pem")));
    }
    HostSettings::setPath(path);
  }
  void TearDown() override {
    // The logs must be read before clear() destroys the server objects that hold them.
    if (HasFailure())
      for (auto& s : servers_) std::fprintf(stderr, "--- server ---\n%s\n", qUtf8Printable(s->log()));
    servers_.clear();
    // The path was set through a static call and would outlive the fixture, pointing into a
    // temporary folder that is about to be deleted.
    HostSettings::setPath(QString());
  }
  // The company's database has reached the standby (bounded wait).
  bool standbyHasTheCompany() {
    DatabaseProfile standby = database_->profile();
    standby.host = standbyHost_;
    standby.port = qEnvironmentVariableIntValue("ERP_TEST_PG_STANDBY_PORT");
    standby.createIfMissing = false;
    // At most 100 tries with 100 ms between them: about ten seconds of pauses, plus the time the
    // attempts take.
    for (int i = 0; i < 100; ++i) {
      bool found = false;
      try {
        QSqlDatabase db = Database::openWithoutSchema(standby, QStringLiteral("topology-standby"));
        QSqlQuery q(db);
        // Until replication has caught up, the table may be missing or empty; both count as not
        // found, as does a refused connection, and lead to another try.
        found = q.exec(QStringLiteral("SELECT count(*) FROM LOTEESTQ")) && q.next() && q.value(0).toInt() > 0;
      } catch (const std::exception&) {
      }
      // Runs after a failed try too, so the next one can use the same connection name. The query
      // and the database handle have already gone out of scope with the try block.
      Database::close(QStringLiteral("topology-standby"));
      if (found) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // One certificate for every server's address.
  bool makeCertificate() {
    QStringList names;
    for (const Machine& m : machines_) names << QStringLiteral("IP:") + m.address;
    QProcess openssl;
    openssl.start(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
         QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-keyout"),
         folder_.filePath(QStringLiteral("server.key")), QStringLiteral("-out"), folder_.filePath(QStringLiteral("server.pem")),
         QStringLiteral("-subj"), QStringLiteral("/CN=%1").arg(machines_.front().address), QStringLiteral("-addext"),
         QStringLiteral("subjectAltName=") + names.join(u',')});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
  }
  // A client that prefers the first machine and knows the others, in order, as alternatives. With
  // three machines the list reads "address2:7801, address3:7801". Both methods that the tests call
  // are declared read-only.
  std::unique_ptr<TNetConnection> link() {
    auto l = linkTo(kPort, kDeadlineMs);
    l->setHost(machines_.front().address);
    QStringList others;
    for (size_t i = 1; i < machines_.size(); ++i) others << endpoint(machines_[i]);
    l->setServers(others.join(QStringLiteral(", ")));
    l->setReadOnlyMethods({QStringLiteral("GetLote"), QStringLiteral("GetCurvaQtde")});
    return l;
  }

  // Declared before the servers and so destroyed after them, which keeps the certificate files in
  // place while a server object exists.
  QTemporaryDir folder_;
  QString standbyHost_;
  std::vector<Machine> machines_;
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::vector<std::unique_ptr<AppServerProcess>> servers_;
};
}  // namespace

// Sixteen clients connect to the first server, which is then frozen and killed with their calls
// outstanding. Each client must still get its 3 rows, from another server and within the time
// limit.
TEST_F(Topology, EveryClientsCallOutlivesTheServerKilledUnderIt) {
  constexpr int kClients = 16;
  std::atomic<int> connected{0};
  std::atomic<bool> go{false};
  struct Result {
    qsizetype rows = -1;
    qint64 ms = -1;
    QString address, error;
  };
  // Sized before the threads start and never resized. Each thread writes its own element and the
  // test reads them after join(), so no lock is needed.
  std::vector<Result> results(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      // An exception that left a thread's function would end the whole test program; it is kept as
      // text and checked later.
      try {
        auto l = link();
        l->setConnected(true);
        if (l->Connected()) ++connected;
        // Holds the call back until the server is frozen. The limit of 1000 waits of 10 ms lets
        // the thread finish even if the signal does not come.
        for (int wait = 0; wait < 1000 && !go; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Started after the connection is up, so the measured time is that of the call and its
        // move to another server.
        QElapsedTimer clock;
        clock.start();
        results[i].rows = lotRows(*l);
        results[i].ms = clock.elapsed();
        results[i].address = l->ConnectedAddress();
      } catch (const std::exception& e) {
        results[i].error = QString::fromUtf8(e.what());
      }
    });
  for (int wait = 0; wait < 1000 && connected < kClients; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(connected, kClients);
  // Pausing before the signal ensures that no call is answered by the first server; the 300 ms
  // that follow give the clients time to send before the kill.
  servers_.front()->pause();
  go = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  servers_.front()->kill();
  for (auto& c : clients) c.join();
  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(results[i].error, QString()) << "client " << i;
    EXPECT_EQ(results[i].rows, 3) << "client " << i;
    // Answered by a server that is left: the next one as a rule, or the one after it when the
    // next one's TLS handshakes, sixteen at once in a slow (sanitizer) build, outlast the share
    // of the deadline a server is given.
    EXPECT_NE(results[i].address, endpoint(machines_[0])) << "client " << i;
    // The comparison above would also pass for an empty address, so this one is needed to show
    // that a server did answer.
    EXPECT_FALSE(results[i].address.isEmpty()) << "client " << i;
    EXPECT_LE(results[i].ms, kDeadlineMs + 1000) << "client " << i;
  }
}

// Here the first server is stopped in an orderly way, between two calls on the same link, and the
// second must take over. Then all are killed, and the error must list every address tried.
TEST_F(Topology, AStoppingServerHandsItsClientsOnAndWithAllDownOneMessageNamesThemAll) {
  auto l = link();
  ASSERT_EQ(lotRows(*l), 3);
  EXPECT_EQ(l->ConnectedAddress(), endpoint(machines_.front()));
  servers_.front()->stop();
  EXPECT_EQ(lotRows(*l), 3);
  EXPECT_EQ(l->ConnectedAddress(), endpoint(machines_[1]));

  for (auto& s : servers_) s->kill();
  // Stays empty if the call throws no ENetError, which makes the checks on the text below fail.
  QString message;
  QElapsedTimer clock;
  clock.start();
  try {
    lotRows(*l);
  } catch (const ENetError& e) {
    message = e.userText();
  }
  EXPECT_LE(clock.elapsed(), kDeadlineMs + 1000);
  EXPECT_TRUE(message.startsWith(QStringLiteral("Nenhum servidor de aplicação atendeu."))) << message.toStdString();
  for (const Machine& m : machines_) EXPECT_TRUE(message.contains(endpoint(m) + QStringLiteral(": "))) << message.toStdString();
}

// Checks where the curve is read from by looking at the first server's log, since the answer
// itself looks the same from either database.
TEST_F(Topology, TheCurveReadsFromTheStandbyMachineUntilItStops) {
  if (standbyHost_.isEmpty()) GTEST_SKIP() << "no PostgreSQL machines in this topology";
  auto l = link();
  QString allBranches = QStringLiteral("T"), branches, allCompletion = QStringLiteral("T");
  auto curveRows = [&] {
    const OleVariant answer = l->AppServer().call(
        QStringLiteral("GetCurvaQtde"),
        {NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant::date(0)),
         NetArg::value(OleVariant(QStringLiteral("1.01.001"))), NetArg::value(OleVariant(QStringLiteral("1.01.999"))),
         NetArg::ref(allBranches), NetArg::ref(branches), NetArg::ref(allCompletion), NetArg::value(OleVariant::date(0)),
         NetArg::value(OleVariant::date(0)), NetArg::value(OleVariant(QStringLiteral("0001")))});
    return Consiste::CheckResultServ(answer, false, 0).rowCount;
  };
  AppServerProcess& first = *servers_.front();
  // Waits up to 15 seconds, as 150 tries of 100 ms. It searches the whole log from the start, so a
  // text written before the call counts too.
  auto logShows = [&](const QString& text) {
    for (int i = 0; i < 150; ++i) {
      if (first.log().contains(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  // The curve must not be asked for earlier: until the server reports the standby in use, the
  // reading could not be expected to come from there.
  ASSERT_TRUE(logShows(QStringLiteral("in use (replay")));
  const qsizetype rows = curveRows();
  EXPECT_GT(rows, 1);
  EXPECT_EQ(lotRows(*l), 3);
  ASSERT_TRUE(logShows(QStringLiteral("(from the standby)")));

  QProcess stop;
  stop.start(QStringLiteral("bash"),
             {qEnvironmentVariable("ERP_TOPOLOGY_SOURCE") + QStringLiteral("/scripts/pg-standby.sh"), QStringLiteral("stop")});
  ASSERT_TRUE(stop.waitForFinished(60000) && stop.exitCode() == 0) << stop.readAllStandardError().toStdString();
  // The row count from before the stop is the reference: losing the standby must not change the
  // answer or make a call fail.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(curveRows(), rows);
  EXPECT_TRUE(logShows(QStringLiteral("it does not answer")));
}
