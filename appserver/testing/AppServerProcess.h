#pragma once

#include "DatabaseProfile.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// The real erp-appserver binary of this build, started on a loopback port over a given database,
// for the tests and the benchmarks.
// The settings go into an INI file of its own; the database password reaches the process through
// its environment only (PasswordEnv), never through the file or the command line.
class AppServerProcess {
 public:
  struct Options {
    int deadlineMs = 10000;
    quint16 port = 0;  // 0: the server picks a free port and reports it
    double thresholdA = 80;
    double thresholdB = 15;
    int maxConnections = 256;
    qsizetype maxFrameBytes = 0;  // 0: the server's own default
    // 0: the server's own defaults.
    int maxConnectionsPerAddress = 0;
    int idleTimeoutMs = 0;
    int databaseSessions = 0;
    qsizetype maxBufferedBytes = 0;
    // The server asks for testSecret() in every Hello; false: it asks for none.
    bool withSecret = true;
    QString listen = QStringLiteral("127.0.0.1");
    QString tlsCertificateFile, tlsKeyFile;
    // A PostgreSQL standby of the database ([Standby] Host and Port), for the curve; port 0: none.
    QString standbyHost = QStringLiteral("127.0.0.1");
    int standbyPort = 0;
    double standbyMaxLagSeconds = -1;  // negative: the server's own default
    // A command that runs the server, e.g. {"ip", "netns", "exec", "ns"}; it must exec the server
    // in its own process, so that pause() and kill() reach the server.
    QStringList launcher;
  };

  explicit AppServerProcess(DatabaseProfile database, Options options);
  explicit AppServerProcess(DatabaseProfile database) : AppServerProcess(std::move(database), Options{}) {}
  ~AppServerProcess();
  AppServerProcess(const AppServerProcess&) = delete;
  AppServerProcess& operator=(const AppServerProcess&) = delete;

  // Starts it and waits for "listening on"; throws std::runtime_error with the server's output
  // when it does not come up. A restart listens on the port of the previous start.
  void start();
  // SIGTERM, then waits for the exit.
  void stop();
  // SIGKILL: the server dies without closing anything.
  void kill();
  // SIGSTOP and SIGCONT: the server keeps its sockets but answers nothing.
  void pause();
  void resume();

  bool running() const { return process_.state() == QProcess::Running; }
  // The exit code of a server that has ended; -1 when a signal ended it (a crash).
  int exitCode() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
  quint16 port() const { return port_; }
  qint64 pid() const { return process_.processId(); }
  // The server's resident memory in bytes: all of it (VmRSS), and the part that is its own heap
  // and stacks (RssAnon), without the pages of mapped files, which VmRSS counts once per mapping
  // (each SQLite connection maps the database file). Throw std::runtime_error when it is not running.
  qint64 residentBytes() const { return statusBytes("VmRSS:"); }
  qint64 anonymousResidentBytes() const { return statusBytes("RssAnon:"); }
  // Everything the server wrote on stderr so far (its log), over all its starts.
  QString log();

  static QString binaryPath();

  // The secret the servers of this test process ask for. The process's environment holds it as
  // ERP_APPSERVER_SECRET from the first server's start on, where every link of the host library
  // finds it, as do the programs the test starts.
  static QByteArray testSecret();

 private:
  void writeSettings();
  qint64 statusBytes(const QByteArray& field) const;

  DatabaseProfile database_;
  Options options_;
  QTemporaryDir folder_;
  QProcess process_;
  quint16 port_ = 0;
};
