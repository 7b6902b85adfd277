#pragma once

#include "DatabaseProfile.h"
#include "Frame.h"

#include <QHostAddress>
#include <QStringList>

#include <optional>

// Where the ABC curve cuts its classes: A while the cumulative share of value before an item is
// below a, B while it is below a + b, C for the rest.
struct AbcThresholds {
  double a = 80.0;
  double b = 15.0;
};

// The application server's settings: an INI file ([Server], [Abc], [Database]) named by
// --settings or the environment variable ERP_APPSERVER_SETTINGS, then the command-line
// overrides --listen, --port, --db-engine and --db-file. The host application's settings file
// will do as well: [AppServer] Host and Port stand in for [Server] Listen and Port.
// [Server] SecretFile names a file holding the secret (readable by its owner only), SecretEnv an
// environment variable holding it; without either, ERP_APPSERVER_SECRET when it is set. The
// secret itself is never written in the settings.
struct ServerSettings {
  static constexpr const char* kPathVariable = "ERP_APPSERVER_SETTINGS";
  static constexpr const char* kDefaultSecretVariable = "ERP_APPSERVER_SECRET";

  QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
  quint16 port = 7400;
  int deadlineMs = 10000;  // the longest one call may run on the server
  qsizetype maxFrameBytes = Frame::kDefaultMaxBytes;
  int maxConnections = 256;
  AbcThresholds abc;
  DatabaseProfile database;

  // Admission and shared resources.
  int helloDeadlineMs = 2000;                        // a new connection must have introduced itself by then
  int idleTimeoutMs = 5 * 60 * 1000;                 // an introduced connection without a call is closed after this
  int maxConnectionsPerAddress = 64;                 // open connections from one peer address
  qsizetype maxBufferedBytes = 256 * 1024 * 1024;    // frames being received, all peers together
  int databaseSessions = defaultDatabaseSessions();  // database sessions shared by all connections

  // Who may call: the secret a Hello must carry (empty: none asked, allowed on loopback only),
  // and the certificate and key that make the server speak TLS.
  QByteArray secret;
  QString tlsCertificateFile;
  QString tlsKeyFile;

  // [Standby] Host and Port: a read-only PostgreSQL standby of [Database] for the calls that may
  // read from one (the ABC curve); its Name, User, Password or PasswordEnv are [Database]'s
  // unless [Standby] names its own. A standby that lags more than MaxLagSeconds (30) behind, or
  // does not answer, is skipped for [Database].
  std::optional<DatabaseProfile> standby;
  int standbyMaxLagMs = 30000;

  static int defaultDatabaseSessions();

  // Throws std::invalid_argument naming the setting or option that is wrong. When the command
  // line ends the run instead (--help, --version, an unknown option: already answered on
  // stdout or stderr), sets finished to the exit code and returns defaults.
  static ServerSettings fromArguments(const QStringList& arguments, std::optional<int>* finished = nullptr);
  static ServerSettings fromFile(const QString& path);

  // Throws std::invalid_argument when a value is out of its range, or when the server would
  // listen beyond loopback without TLS and a secret.
  void validate() const;

  bool usesTls() const { return !tlsCertificateFile.isEmpty(); }
};
