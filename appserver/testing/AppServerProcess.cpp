/*
 * Runs the application server's binary as a child process over a temporary folder that holds its
 * settings, secret and log. start() writes the INI file, passes the database password in the
 * child's environment and reads standard output until the server reports its port; that port goes
 * into port_, which the next start writes back into the settings. The signal methods act through
 * the process id and do nothing when no server runs, whereas statusBytes() throws then. Standard
 * error goes to a file that log() reads, also after the server has ended.
 */
#include "AppServerProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>

#include <sys/prctl.h>
#include <csignal>
#include <stdexcept>

namespace {
// writeSettings() tells the server this name and start() sets the variable, so both must use the
// same constant.
constexpr const char* kPasswordVariable = "ERP_APPSERVER_TEST_DB_PASSWORD";
}

// Starts nothing. The modifier below runs in the child between fork and exec, and the death signal
// it asks for survives the exec. Linux ties that signal to the thread that forked, so call start()
// from a thread that lives as long as the server is needed.
AppServerProcess::AppServerProcess(DatabaseProfile database, Options options)
    : database_(std::move(database)), options_(options), port_(options.port) {
  process_.setProcessChannelMode(QProcess::SeparateChannels);
  // A test or benchmark that dies must not leave its server running.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  // A file, not a pipe: a pipe that nobody reads fills up and stalls the server's log line.
  process_.setStandardErrorFile(folder_.filePath(QStringLiteral("appserver.log")), QIODevice::Append);
}

AppServerProcess::~AppServerProcess() {
  if (!running()) return;
  // A stopped process does not act on SIGTERM until it is continued, so without this a paused
  // server would hold stop() for its 10 seconds and then be killed.
  resume();
  stop();
}

QString AppServerProcess::binaryPath() { return QStringLiteral(ERP_APPSERVER_BINARY); }

// The static is set up once, on the first call, so the servers of this process share one secret:
// 24 random bytes, written as 48 hex digits.
QByteArray AppServerProcess::testSecret() {
  static const QByteArray secret = [] {
    QByteArray bytes(24, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    const QByteArray text = bytes.toHex();
    qputenv("ERP_APPSERVER_SECRET", text);
    return text;
  }();
  return secret;
}

void AppServerProcess::writeSettings() {
  QSettings s(folder_.filePath(QStringLiteral("appserver.ini")), QSettings::IniFormat);
  s.setValue(QStringLiteral("Server/Listen"), options_.listen);
  // port_ and not options_.port: after a first start with port 0 it holds the port the server
  // picked, and a restart asks for that one again.
  s.setValue(QStringLiteral("Server/Port"), port_);
  s.setValue(QStringLiteral("Server/DeadlineMs"), options_.deadlineMs);
  s.setValue(QStringLiteral("Server/MaxConnections"), options_.maxConnections);
  if (options_.maxFrameBytes > 0) s.setValue(QStringLiteral("Server/MaxFrameBytes"), options_.maxFrameBytes);
  if (options_.maxConnectionsPerAddress > 0)
    s.setValue(QStringLiteral("Server/MaxConnectionsPerAddress"), options_.maxConnectionsPerAddress);
  if (options_.idleTimeoutMs > 0) s.setValue(QStringLiteral("Server/IdleTimeoutMs"), options_.idleTimeoutMs);
  if (options_.databaseSessions > 0) s.setValue(QStringLiteral("Server/DatabaseSessions"), options_.databaseSessions);
  if (options_.maxBufferedBytes > 0) s.setValue(QStringLiteral("Server/MaxBufferedBytes"), options_.maxBufferedBytes);
  if (options_.withSecret) {
    const QString secretFile = folder_.filePath(QStringLiteral("secret"));
    QFile file(secretFile);
    // The mode is narrowed while the file is still empty, so the secret is not written to a file
    // that others may read.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || file.write(testSecret() + '\n') < 0)
      throw std::runtime_error("cannot write the server's secret file " + secretFile.toStdString());
    s.setValue(QStringLiteral("Server/SecretFile"), secretFile);
  }
  if (!options_.tlsCertificateFile.isEmpty()) {
    s.setValue(QStringLiteral("Server/TlsCertificate"), options_.tlsCertificateFile);
    s.setValue(QStringLiteral("Server/TlsKey"), options_.tlsKeyFile);
  }
  s.setValue(QStringLiteral("Abc/ThresholdA"), options_.thresholdA);
  s.setValue(QStringLiteral("Abc/ThresholdB"), options_.thresholdB);
  s.setValue(QStringLiteral("Database/Engine"), DatabaseProfile::engineName(database_.engine));
  s.setValue(QStringLiteral("Database/File"), database_.file);
  s.setValue(QStringLiteral("Database/Host"), database_.host);
  s.setValue(QStringLiteral("Database/Port"), database_.port);
  s.setValue(QStringLiteral("Database/Name"), database_.name);
  s.setValue(QStringLiteral("Database/User"), database_.user);
  s.setValue(QStringLiteral("Database/PasswordEnv"), QString::fromLatin1(kPasswordVariable));
  if (options_.standbyPort > 0) {
    s.setValue(QStringLiteral("Standby/Host"), options_.standbyHost);
    s.setValue(QStringLiteral("Standby/Port"), options_.standbyPort);
    // 0 is a limit of its own here and is written; only a negative value leaves the key out.
    if (options_.standbyMaxLagSeconds >= 0) s.setValue(QStringLiteral("Standby/MaxLagSeconds"), options_.standbyMaxLagSeconds);
  }
  s.sync();
}

void AppServerProcess::start() {
  if (running()) throw std::logic_error("the application server is already running");
  writeSettings();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kPasswordVariable), database_.password);
  // The secret of a server that asks for one comes from its file only.
  env.remove(QStringLiteral("ERP_APPSERVER_SECRET"));
  process_.setProcessEnvironment(env);
  QStringList command = options_.launcher;
  command << binaryPath() << QStringLiteral("--settings") << folder_.filePath(QStringLiteral("appserver.ini"));
  // takeFirst() splits off the program: a launcher of ip, netns, exec, ns runs ip with the rest,
  // the binary and its arguments; an empty launcher runs the binary itself. start() takes the list
  // by reference, so it sees it shortened whichever argument is evaluated first.
  process_.start(command.takeFirst(), command);
  if (!process_.waitForStarted(10000))
    throw std::runtime_error("cannot start " + binaryPath().toStdString() + ": " + process_.errorString().toStdString());
  static const QRegularExpression ready(QStringLiteral("listening on [^\\s:]+:(\\d+)"));
  QString out;
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired()) {
    process_.waitForReadyRead(100);
    out += QString::fromUtf8(process_.readAllStandardOutput());
    const auto match = ready.match(out);
    if (match.hasMatch()) {
      port_ = static_cast<quint16>(match.captured(1).toUInt());
      return;
    }
    // Checked after the output has been read, so what a dying server printed last still reaches
    // the exception's text.
    if (process_.state() != QProcess::Running) break;
  }
  // A server that runs but has not reported its port in 20 seconds must not outlive the failed
  // start, or the next start() would refuse to run.
  if (running()) kill();
  throw std::runtime_error(("the application server did not come up: " + out + log()).toStdString());
}

void AppServerProcess::stop() {
  if (!running()) return;
  ::kill(static_cast<pid_t>(pid()), SIGTERM);
  if (!process_.waitForFinished(10000)) kill();
}

void AppServerProcess::kill() {
  if (!running()) return;
  process_.kill();
  // The call above only sends the signal. This wait lets QProcess see the exit; until then
  // running() stays true and a start() right after would throw.
  process_.waitForFinished(10000);
}

void AppServerProcess::pause() {
  if (!running()) return;
  ::kill(static_cast<pid_t>(pid()), SIGSTOP);
  // The signal is delivered after kill() returns; until every thread has stopped the server may
  // still answer. The kernel's state letter says when it has.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid()));
  const QDeadlineTimer deadline(2000);
  while (!deadline.hasExpired()) {
    if (stat.open(QIODevice::ReadOnly)) {
      const QByteArray line = stat.readAll();
      stat.close();
      // The command name stands in parentheses and may hold spaces or a ')' itself, so the last
      // one counts. In "123 (name) T 1" the state letter is two characters after it.
      const qsizetype afterName = line.lastIndexOf(')');
      if (afterName > 0 && line.mid(afterName + 2, 1) == "T") return;
    }
    QThread::msleep(1);
  }
}

void AppServerProcess::resume() {
  if (running()) ::kill(static_cast<pid_t>(pid()), SIGCONT);
}

qint64 AppServerProcess::statusBytes(const QByteArray& field) const {
  if (!running()) throw std::runtime_error("the application server is not running");
  QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
  if (!status.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + status.fileName().toStdString());
  // Lines such as "VmRSS:     12345 kB".
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(field)) {
      bool ok = false;
      // The field must include its colon. For "VmRSS:     12345 kB" the rest trims to "12345 kB",
      // the first word gives 12345, and the result is 12345 * 1024 = 12641280 bytes.
      const qint64 kib = line.mid(field.size()).trimmed().split(' ').constFirst().toLongLong(&ok);
      if (ok) return kib * 1024;
    }
  throw std::runtime_error("no " + field.toStdString() + " line in " + status.fileName().toStdString());
}

QString AppServerProcess::log() {
  // The server writes its log lines within about 10 ms.
  if (running()) QThread::msleep(50);
  QFile file(folder_.filePath(QStringLiteral("appserver.log")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}
