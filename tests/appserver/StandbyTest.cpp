// The ABC curve reads from a PostgreSQL standby when the server has one, the lot check from the
// database itself; a standby that is down or lags too far behind is skipped for the database.
// The primary and its streaming standby are this test's own (scripts/pg-test-cluster.sh and
// scripts/pg-standby.sh), on ports of their own.
#include "CheckResultServ.h"
#include "Database.h"
#include "HostSettings.h"
#include "ReportConnection.h"
#include "ServerTestSupport.h"
#include "TdtmDBGeral.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <unistd.h>
#include <thread>

using TestDatabases::Engine;

namespace {
QString pgBin() { return qEnvironmentVariable("ERP_PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin")); }

// The primary and the standby, made and removed by the scripts, bounded in time.
class ReplicatedCluster {
 public:
  // Returns null and puts the reason in whyNot when the cluster cannot be had, which makes the
  // tests skip instead of fail.
  static std::unique_ptr<ReplicatedCluster> start(QString* whyNot) {
    if (!QFileInfo(pgBin() + QStringLiteral("/pg_basebackup")).isExecutable()) {
      *whyNot = QStringLiteral("no PostgreSQL server binaries in %1 (install postgresql-15)").arg(pgBin());
      return nullptr;
    }
    // The constructor is private, so make_unique cannot be used. From here on an early return
    // destroys the object, and its destructor runs both stop scripts, even after a start that got
    // only halfway.
    std::unique_ptr<ReplicatedCluster> c(new ReplicatedCluster);
    c->folder_ = QDir::temp().filePath(QStringLiteral("erp-standby-pg-%1").arg(QCoreApplication::applicationPid()));
    const int port = qEnvironmentVariableIntValue("ERP_STANDBY_TEST_PG_PORT");
    // Each process gets a pair of ports from its own id unless the environment gives the first
    // one: process 1234 takes 58000 + 234 * 2 = 58468 for the primary and 58469 for the standby.
    c->firstPort_ = port > 0 ? port : 58000 + int(QCoreApplication::applicationPid() % 1000) * 2;
    QString out;
    // The primary must be up before a standby can be made from it. Both scripts add their output
    // to the same text, which is searched below.
    if (!c->script(QStringLiteral("pg-test-cluster.sh"), QStringLiteral("start"), &out, whyNot) ||
        !c->script(QStringLiteral("pg-standby.sh"), QStringLiteral("start"), &out, whyNot))
      return nullptr;
    // Each NAME=value the scripts printed goes into this process's environment.
    // ERP_TEST_PG_STANDBY_PORT=58469, for example, is read back just below as the number 58469; a
    // missing or unreadable number reads as 0 and is refused.
    static const QRegularExpression assignment(QStringLiteral("(ERP_TEST_PG_[A-Z_]+)=(\\S*)"));
    for (const auto& match : assignment.globalMatch(out))
      qputenv(match.captured(1).toLatin1().constData(), match.captured(2).toUtf8());
    c->standbyPort_ = qEnvironmentVariableIntValue("ERP_TEST_PG_STANDBY_PORT");
    if (c->standbyPort_ <= 0) {
      *whyNot = QStringLiteral("pg-standby.sh printed no port");
      return nullptr;
    }
    return c;
  }
  // Stops in the reverse order of the start, the standby first. The null arguments drop the output
  // and the reason, as nobody is left to take them.
  ~ReplicatedCluster() {
    script(QStringLiteral("pg-standby.sh"), QStringLiteral("stop"), nullptr, nullptr);
    script(QStringLiteral("pg-test-cluster.sh"), QStringLiteral("stop"), nullptr, nullptr);
  }
  int standbyPort() const { return standbyPort_; }

  // Runs pg_ctl on the standby's data directory and tells whether it ended with code 0 within a
  // minute.
  bool standbyCtl(const QStringList& arguments) {
    QStringList command{pgBin() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), folder_ + QStringLiteral("-standby/data")};
    command << arguments;
    // pg_ctl refuses to run as root, so root hands the command to another system user through
    // runuser.
    if (::geteuid() == 0)
      command = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"),
                            qEnvironmentVariable("ERP_PG_OS_USER", QStringLiteral("erptest")), QStringLiteral("--")} +
                command;
    QProcess p;
    // start() takes the argument list by reference, so takeFirst() has already removed the program
    // name when the list is read.
    p.start(command.takeFirst(), command);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }
  // Fast mode disconnects the sessions still open instead of waiting for them to end, and -w holds
  // the call until the server is down.
  bool stopStandby() {
    return standbyCtl({QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
  }
  // With -w the call returns once the standby accepts connections or the 60 seconds are over. It
  // gives false when the standby is already running.
  bool startStandby() {
    return standbyCtl({QStringLiteral("-l"), folder_ + QStringLiteral("-standby/server.log"), QStringLiteral("-w"),
                       QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")});
  }

 private:
  ReplicatedCluster() = default;
  // Both scripts get the same directory and ports through the environment, the standby's port
  // being the primary's plus one. Output is appended to out even after a failure, while whyNot is
  // written only then; either pointer may be null.
  bool script(const QString& name, const QString& action, QString* out, QString* whyNot) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ERP_PG_CLUSTER_DIR"), folder_);
    env.insert(QStringLiteral("ERP_PG_PORT"), QString::number(firstPort_));
    env.insert(QStringLiteral("ERP_PG_STANDBY_PORT"), QString::number(firstPort_ + 1));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {TestPaths::sourceDir() + QStringLiteral("/scripts/") + name, action});
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (out) *out += QString::fromUtf8(p.readAllStandardOutput());
    if (!ok && whyNot)
      *whyNot = QStringLiteral("%1 %2 failed: %3").arg(name, action, QString::fromLocal8Bit(p.readAllStandardError()));
    return ok;
  }
  QString folder_;
  int firstPort_ = 0;
  int standbyPort_ = 0;
};

// Shared by the tests of the suite. Null means there is no cluster, and clusterMissing then says
// why.
ReplicatedCluster* cluster = nullptr;
QString clusterMissing;

// The arguments of one curve call. They are variables rather than literals because some are passed
// by reference with NetArg::ref, so the object has to live until the call returns.
struct CurveRequest {
  TDateTime startFrom = 0, startTo = 0;
  QString productFrom = "1.01.001", productTo = "1.01.999";
  QString allBranches = "T", branches, allCompletion = "T";
  TDateTime completionFrom = 0, completionTo = 0;
  QString processingBranch = "0001";
};

// The curve's product names, "branch|code|name" per row.
QStringList curveNames(TNetConnection& link) {
  CurveRequest r;
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetCurvaQtde"),
      {NetArg::value(OleVariant::date(r.startFrom)), NetArg::value(OleVariant::date(r.startTo)),
       NetArg::value(OleVariant(r.productFrom)), NetArg::value(OleVariant(r.productTo)), NetArg::ref(r.allBranches),
       NetArg::ref(r.branches), NetArg::ref(r.allCompletion), NetArg::value(OleVariant::date(r.completionFrom)),
       NetArg::value(OleVariant::date(r.completionTo)), NetArg::value(OleVariant(r.processingBranch))});
  // A fault becomes a list of one row, so a comparison with the expected names fails and shows the
  // server's message.
  if (answer.isError()) return {QStringLiteral("fault: ") + answer.errorMessage()};
  return rowsOf(answer.toPacket(), {QStringLiteral("CDFILIAL"), QStringLiteral("CDARVPROD"), QStringLiteral("NMPRODUTO")});
}

// Gives the number of rows in the lot check's answer. The first argument goes by reference and
// therefore needs a variable.
qsizetype lotRows(TNetConnection& link) {
  QString list = QStringLiteral("T");
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetLote"),
      {NetArg::ref(list), NetArg::value(OleVariant(QStringLiteral("L1"))), NetArg::value(OleVariant(QString()))});
  return Consiste::CheckResultServ(answer, false, 0).rowCount;
}

// Waits, bounded, until the server's log holds the text.
bool logShows(AppServerProcess& server, const QString& text, int withinMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  // Each round searches all the text log() returns, not just what was added since the call, so an
  // older line with the same text counts too.
  while (clock.elapsed() < withinMs) {
    if (server.log().contains(text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The server's log lines for the curve calls, from the given line on.
QStringList curveCalls(AppServerProcess& server) {
  // Takes the matching lines of the whole log, oldest first, so back() is the latest curve call.
  // The space after the method name keeps out longer names that begin the same way.
  QStringList calls;
  for (const QString& line : server.log().split(u'\n'))
    if (line.contains(QStringLiteral(" call MAV71400.rdmProducaoGeral.GetCurvaQtde "))) calls << line;
  return calls;
}

// Each test gets a fresh database on the primary and waits until the standby has it too; most then
// start a server that knows both. Which of the two was read shows in the server's log, in the
// connection's port, or in a product name changed on the primary while replay is paused.
class Standby : public testing::Test {
 protected:
  // As root the standby can be controlled only through runuser, so without it no cluster is
  // started and the tests skip.
  static void SetUpTestSuite() {
    if (::geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/usr/sbin/runuser")))
      clusterMissing = QStringLiteral("no runuser");
    // The raw pointer takes over ownership here and is deleted in TearDownTestSuite().
    if (clusterMissing.isEmpty()) cluster = ReplicatedCluster::start(&clusterMissing).release();
  }
  static void TearDownTestSuite() {
    delete cluster;
    cluster = nullptr;
  }
  void SetUp() override {
    // A skip in SetUp() still leads to TearDown(), which is why that method checks both the server
    // and the cluster for null.
    if (!cluster) GTEST_SKIP() << "no replicated PostgreSQL here: " << clusterMissing.toStdString();
    database_ = fixtureDatabase(Engine::PostgreSQL);
    // The standby holds a copy of the whole primary, so the same name and login serve there and
    // only the port differs. It is read-only, so nothing may be created on it.
    standbyProfile_ = database_->profile();
    standbyProfile_.port = cluster->standbyPort();
    standbyProfile_.createIfMissing = false;
    // The new database reaches the standby before the server looks for it there.
    ASSERT_TRUE(waitForStandbyRow(QStringLiteral("SELECT count(*) FROM PRODUTO"), QStringLiteral("10")));
  }
  // Leaves the shared standby running and replaying for the next test, whatever this one did to
  // it. The log has to be read before the server object is reset.
  void TearDown() override {
    if (HasFailure() && server_) std::fprintf(stderr, "--- server log ---\n%s\n", qUtf8Printable(server_->log()));
    if (server_) server_->stop();
    server_.reset();
    if (cluster) {
      // The result is ignored because a standby that was never stopped makes this fail.
      cluster->startStandby();
      standbySql(QStringLiteral("SELECT pg_wal_replay_resume()"));
    }
  }
  // The lag limit is in seconds. With the default of -1 the first test expects the server to
  // report a limit of 30 s.
  void startServer(double maxLagSeconds = -1) {
    AppServerProcess::Options options;
    options.deadlineMs = 5000;
    options.standbyPort = cluster->standbyPort();
    options.standbyMaxLagSeconds = maxLagSeconds;
    server_ = std::make_unique<AppServerProcess>(database_->profile(), options);
    server_->start();
    link_ = linkTo(server_->port(), 5000);
  }
  bool primarySql(const QString& sql) {
    const QString name = QStringLiteral("primary-test");
    bool ok = false;
    {
      // The query and the handle end with this block, because Qt wants no user of a connection
      // left when it is removed.
      QSqlDatabase db = database_->openConnection(name);
      QSqlQuery q(db);
      ok = q.exec(sql);
      if (!ok) ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
    }
    Database::close(name);
    return ok;
  }
  // Gives the first column of the first row as text. A failed query, no row and an empty value all
  // come back as an empty string, and a failure to connect may throw.
  QString standbySql(const QString& sql) {
    const QString name = QStringLiteral("standby-test");
    QString result;
    {
      QSqlDatabase db = Database::openWithoutSchema(standbyProfile_, name);
      QSqlQuery q(db);
      if (q.exec(sql) && q.next()) result = q.value(0).toString();
    }
    Database::close(name);
    return result;
  }
  // Tries 100 times with 100 ms between, so it gives up after 10 seconds plus the time the queries
  // take.
  bool waitForStandbyRow(const QString& sql, const QString& expected) {
    for (int i = 0; i < 100; ++i) {
      try {
        if (standbySql(sql) == expected) return true;
      } catch (const std::exception&) {
        // the database is not there yet
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Declared first so that it is destroyed last, after the server and the link that depend on it.
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  DatabaseProfile standbyProfile_;
  std::unique_ptr<AppServerProcess> server_;
  std::unique_ptr<TNetConnection> link_;
};
}  // namespace

TEST_F(Standby, TheCurveReadsFromTheStandbyAndTheLotCheckFromTheDatabase) {
  startServer();
  // Without this wait the curve could be asked for before the standby is accepted, and would then
  // be read from the database.
  ASSERT_TRUE(logShows(*server_, QStringLiteral("in use (replay 0.0 s behind, at most 30 s allowed)")));
  const QStringList names = curveNames(*link_);
  EXPECT_TRUE(names.contains(QStringLiteral("0001|1.01.001|Farinha de Trigo"))) << names.join(u'\n').toStdString();
  EXPECT_EQ(lotRows(*link_), 3);
  // The lot check is called after the curve, so once its line is there the log can be checked for
  // both calls.
  ASSERT_TRUE(logShows(*server_, QStringLiteral("GetLote")));
  const QStringList calls = curveCalls(*server_);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_TRUE(calls[0].endsWith(QStringLiteral("(from the standby)"))) << calls[0].toStdString();
  for (const QString& line : server_->log().split(u'\n'))
    if (line.contains(QStringLiteral(".GetLote "))) EXPECT_FALSE(line.contains(QStringLiteral("standby"))) << line.toStdString();
}

TEST_F(Standby, AStoppedStandbyIsSkippedForTheDatabaseAndTakenBackWhenItReturns) {
  startServer();
  ASSERT_TRUE(logShows(*server_, QStringLiteral("in use")));
  const QStringList expected = curveNames(*link_);
  // A fault would come back as a single row, so more than one row proves that the list to compare
  // with is a real answer.
  ASSERT_GT(expected.size(), 1) << expected.join(u'\n').toStdString();
  ASSERT_TRUE(cluster->stopStandby());
  // Whether the monitor or a call finds it first, every curve still has its answer.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(curveNames(*link_), expected) << "call " << i;
  ASSERT_TRUE(logShows(*server_, QStringLiteral("skipped, the calls read from the database: it does not answer")));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(curveNames(*link_), expected);
  EXPECT_EQ(server_->log().count(QStringLiteral("it does not answer")), 1) << "logged once while it stays down";
  const QStringList calls = curveCalls(*server_);
  EXPECT_FALSE(calls.back().contains(QStringLiteral("standby"))) << calls.back().toStdString();

  ASSERT_TRUE(cluster->startStandby());
  ASSERT_TRUE(logShows(*server_, QStringLiteral("in use"), 20000));
  // Marks where the calls after the standby's return begin, so a failure message lists only those.
  const int before = int(curveCalls(*server_).size());
  // The monitor's verdict may come a moment before the sessions' own connections are back.
  bool fromStandby = false;
  // Up to 20 calls are made, each of which must give the right rows, and the loop ends at the
  // first one read from the standby.
  for (int i = 0; i < 20 && !fromStandby; ++i) {
    EXPECT_EQ(curveNames(*link_), expected);
    fromStandby = curveCalls(*server_).back().endsWith(QStringLiteral("(from the standby)"));
  }
  EXPECT_TRUE(fromStandby) << curveCalls(*server_).mid(before).join(u'\n').toStdString();
}

TEST_F(Standby, AStandbyWhoseReplayLagsTooFarIsSkippedAndItsAnswerWouldHaveBeenOld) {
  // A limit of one second lets the paused standby fall too far behind within the test.
  startServer(1);
  ASSERT_TRUE(logShows(*server_, QStringLiteral("in use")));
  // A standby with replay paused still answers queries but applies no further changes. The
  // function returns nothing, which as text is an empty string.
  ASSERT_EQ(standbySql(QStringLiteral("SELECT pg_wal_replay_pause()::text")), QString());
  // The update gives the standby something it has not replayed, and makes the two servers hold
  // different names, so the answer itself tells which one was read.
  ASSERT_TRUE(primarySql(QStringLiteral("UPDATE PRODUTO SET NMPRODUTO = 'Farinha Especial' WHERE CDARVPROD = '1.01.001'")));
  ASSERT_TRUE(logShows(*server_, QStringLiteral("skipped, the calls read from the database: replay")));
  // The standby still has the old name; the curve has the new one, from the database.
  EXPECT_EQ(standbySql(QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '1.01.001'")),
            QStringLiteral("Farinha de Trigo"));
  const QStringList names = curveNames(*link_);
  EXPECT_TRUE(names.contains(QStringLiteral("0001|1.01.001|Farinha Especial"))) << names.join(u'\n').toStdString();
  EXPECT_FALSE(curveCalls(*server_).back().contains(QStringLiteral("standby")));

  standbySql(QStringLiteral("SELECT pg_wal_replay_resume()::text"));
  ASSERT_TRUE(logShows(*server_, QStringLiteral("in use (replay 0.0 s behind")));
  EXPECT_EQ(server_->log().count(QStringLiteral("skipped")), 1);
}

// No server process takes part here: the test reads through ReportConnection in its own process,
// and the port of the connection shows which database was chosen.
TEST_F(Standby, ReportQueriesReadFromTheStandbyWhileItKeepsUp) {
  // The client's host settings: the company on the primary, its standby beside it.
  QTemporaryDir folder;
  const QString path = folder.filePath(QStringLiteral("host.ini"));
  {
    // QSettings writes its file at the latest when it is destroyed, so this block has to end
    // before the path is handed to HostSettings.
    QSettings ini(path, QSettings::IniFormat);
    const DatabaseProfile& p = database_->profile();
    ini.setValue(QStringLiteral("Database/Engine"), QStringLiteral("postgresql"));
    ini.setValue(QStringLiteral("Database/Host"), p.host);
    ini.setValue(QStringLiteral("Database/Port"), p.port);
    ini.setValue(QStringLiteral("Database/Name"), p.name);
    ini.setValue(QStringLiteral("Database/User"), p.user);
    // Only the name of an environment variable goes into the file; the variable itself is set
    // below, before a connection is opened.
    ini.setValue(QStringLiteral("Database/PasswordEnv"), QStringLiteral("ERP_STANDBY_TEST_PASSWORD"));
    ini.setValue(QStringLiteral("Standby/Host"), QStringLiteral("127.0.0.1"));
    ini.setValue(QStringLiteral("Standby/Port"), cluster->standbyPort());
    ini.setValue(QStringLiteral("Standby/MaxLagSeconds"), 1);
  }
  qputenv("ERP_STANDBY_TEST_PASSWORD", database_->profile().password.toUtf8());
  HostSettings::setPath(path);
  ReportConnection::reset();
  const int primaryPort = database_->profile().port;
  auto nameOfFlour = [] {
    QSqlQuery q(ReportConnection::database());
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '1.01.001'")) && q.next())
        << q.lastError().text().toStdString();
    return q.value(0).toString();
  };

  EXPECT_EQ(ReportConnection::database().port(), cluster->standbyPort());
  // Replay paused and the primary changed: past the allowed lag the reports read the primary.
  ASSERT_EQ(standbySql(QStringLiteral("SELECT pg_wal_replay_pause()::text")), QString());
  ASSERT_TRUE(primarySql(QStringLiteral("UPDATE PRODUTO SET NMPRODUTO = 'Farinha Especial' WHERE CDARVPROD = '1.01.001'")));
  // A pause of 1.5 s is longer than the 1 s allowed in the settings, so the standby now counts as
  // too far behind.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(ReportConnection::database().port(), primaryPort);
  EXPECT_EQ(nameOfFlour(), QStringLiteral("Farinha Especial"));
  standbySql(QStringLiteral("SELECT pg_wal_replay_resume()::text"));
  // Asks the standby directly until the change has arrived, so that the next check does not race
  // with the replay.
  ASSERT_TRUE(waitForStandbyRow(QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = '1.01.001'"),
                                QStringLiteral("Farinha Especial")));
  EXPECT_EQ(ReportConnection::database().port(), cluster->standbyPort());

  // Down: the primary at once, and the standby is not waited for again at the next report.
  ASSERT_TRUE(cluster->stopStandby());
  EXPECT_EQ(ReportConnection::database().port(), primaryPort);
  QElapsedTimer clock;
  clock.start();
  // The second request is timed alone: under 100 ms leaves no room for another long connection
  // attempt to the stopped standby.
  EXPECT_EQ(ReportConnection::database().port(), primaryPort);
  EXPECT_LT(clock.elapsed(), 100);

  // These settings belong to the whole process, so they are put back before the temporary folder
  // and its host.ini disappear.
  ReportConnection::reset();
  dtmDBGeral().close();
  HostSettings::setPath(QString());
}
