/*
 * Runs a PostgreSQL cluster for one test process through a shell script and pg_ctl. The script
 * creates the cluster and prints its connection values, which start collects; createDatabase later
 * lends them to the environment, where the shared test database code looks for them. Stopping and
 * restarting in between go straight to pg_ctl on the data folder, so databases survive, and the
 * destructor has the script stop the cluster. The folder chosen in start ties all these steps
 * together.
 */
#include "PrivatePostgres.h"

#include "TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

namespace {

QString serverBinaries() { return qEnvironmentVariable("ERP_PG_BIN", QStringLiteral("/usr/lib/postgresql/15/bin")); }

// The test databases find their cluster through the environment; for the length of one
// creation it names this one.
class EnvironmentOverride {
 public:
  // Each old value is saved before it is overwritten. A variable that was not set is kept as
  // nullopt, which tells it apart from one set to empty text.
  explicit EnvironmentOverride(const QMap<QString, QString>& values) {
    for (auto it = values.begin(); it != values.end(); ++it) {
      const QByteArray name = it.key().toLatin1();
      saved_.insert(it.key(),
                    qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData())) : std::nullopt);
      qputenv(name.constData(), it.value().toUtf8());
    }
  }
  ~EnvironmentOverride() {
    for (auto it = saved_.begin(); it != saved_.end(); ++it) {
      const QByteArray name = it.key().toLatin1();
      // Variables that did not exist before are removed again, not left behind as empty ones.
      if (it.value())
        qputenv(name.constData(), *it.value());
      else
        qunsetenv(name.constData());
    }
  }
  // A copy would restore the environment a second time, perhaps over newer values.
  EnvironmentOverride(const EnvironmentOverride&) = delete;
  EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

 private:
  QMap<QString, std::optional<QByteArray>> saved_;
};

// True only when the program ends in time, normally and with exit code 0. Standard output is left
// unread for the caller, and whyNot may be null when nobody needs the reason.
bool runQuietly(QProcess& process, const QString& program, const QStringList& arguments, QString* whyNot, int timeoutMs) {
  process.start(program, arguments);
  if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    if (whyNot)
      *whyNot = QStringLiteral("%1 %2 failed: %3")
                    .arg(program, arguments.join(u' '), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
    return false;
  }
  return true;
}

}  // namespace

QString PrivatePostgres::script() { return TestPaths::sourceDir() + QStringLiteral("/scripts/pg-test-cluster.sh"); }

std::unique_ptr<PrivatePostgres> PrivatePostgres::start(QString* whyNot) {
  if (!QFileInfo(serverBinaries() + QStringLiteral("/pg_ctl")).isExecutable()) {
    *whyNot = QStringLiteral("no PostgreSQL server binaries in %1 (install postgresql-15)").arg(serverBinaries());
    return nullptr;
  }
  // The constructor is private, so make_unique cannot be used. From here on an early return
  // destroys the object, and its destructor runs the script's stop, which is why the folder is set
  // straight away.
  std::unique_ptr<PrivatePostgres> cluster(new PrivatePostgres);
  // Straight under the temporary folder: the account that runs the server must reach it.
  cluster->folder_ = QDir::temp().filePath(QStringLiteral("erp-fault-pg-%1").arg(QCoreApplication::applicationPid()));
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ERP_PG_CLUSTER_DIR"), cluster->folder_);
  // The process id spreads the ports over 57000 to 58999: process 12345 gives 57000 + 345 = 57345.
  env.insert(QStringLiteral("ERP_PG_PORT"), QString::number(57000 + QCoreApplication::applicationPid() % 2000));
  process.setProcessEnvironment(env);
  if (!runQuietly(process, QStringLiteral("bash"), {script(), QStringLiteral("start")}, whyNot, 120000)) return nullptr;
  // A printed ERP_TEST_PG_PORT=57345 becomes that name with the value 57345. A value ends at the
  // first white space and may be empty.
  static const QRegularExpression assignment(QStringLiteral("(ERP_TEST_PG_[A-Z]+)=(\\S*)"));
  for (const auto& match : assignment.globalMatch(QString::fromUtf8(process.readAllStandardOutput())))
    cluster->exports_.insert(match.captured(1), match.captured(2));
  // Without a port, createDatabase could not direct the test databases to this cluster, so the
  // start counts as failed.
  if (!cluster->exports_.contains(QStringLiteral("ERP_TEST_PG_PORT"))) {
    *whyNot = QStringLiteral("pg-test-cluster.sh printed no port");
    return nullptr;
  }
  return cluster;
}

PrivatePostgres::~PrivatePostgres() {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("ERP_PG_CLUSTER_DIR"), folder_);
  process.setProcessEnvironment(env);
  // A destructor has no one to report to, so the reason and the result are dropped.
  runQuietly(process, QStringLiteral("bash"), {script(), QStringLiteral("stop")}, nullptr, 60000);
}

bool PrivatePostgres::pgCtl(const QStringList& arguments, QString* whyNot) {
  QStringList command{serverBinaries() + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), folder_ + QStringLiteral("/data")};
  command << arguments;
  // PostgreSQL refuses to run as root: the script's account runs it.
  if (::geteuid() == 0)
    command = QStringList{QStringLiteral("-u"), qEnvironmentVariable("ERP_PG_OS_USER", QStringLiteral("erptest")),
                          QStringLiteral("--")} +
              command;
  QProcess process;
  // As root the program is runuser and the list already begins with its -u option. Otherwise the
  // path of pg_ctl is taken off the front and becomes the program, leaving -D and the rest as
  // arguments.
  const QString program = ::geteuid() == 0 ? QStringLiteral("runuser") : command.takeFirst();
  return runQuietly(process, program, command, whyNot, 60000);
}

bool PrivatePostgres::stop(const QString& mode, QString* whyNot) {
  // The -w option waits until the server is down, so a test that goes on after true meets a
  // stopped cluster.
  return pgCtl({QStringLiteral("-m"), mode, QStringLiteral("-w"), QStringLiteral("stop")}, whyNot);
}

bool PrivatePostgres::startAgain(QString* whyNot) {
  return pgCtl({QStringLiteral("-l"), folder_ + QStringLiteral("/server.log"), QStringLiteral("-w"), QStringLiteral("-t"),
                QStringLiteral("60"), QStringLiteral("start")},
               whyNot);
}

std::unique_ptr<TestDatabases::TestDatabase> PrivatePostgres::createDatabase() {
  // Must live until create has returned, as the environment is read during that call; the old
  // values come back on leaving the function.
  const EnvironmentOverride cluster(exports_);
  return TestDatabases::TestDatabase::create(TestDatabases::Engine::PostgreSQL, {.withDemoData = false});
}
