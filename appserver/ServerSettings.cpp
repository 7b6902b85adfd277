/*
 * Builds the server's settings in layers: the defaults in ServerSettings, then the INI file, then
 * the command-line options, each overriding the one before. The reading helpers fill one
 * ServerSettings passed by reference, and a number whose key is absent keeps the value it already
 * has. Text that cannot be parsed is refused as it is read, while ranges and combinations wait for
 * validate(), which has to run after the last layer. A refused value leaves through bad() as
 * std::invalid_argument, with a message that names the setting or option.
 */
#include "ServerSettings.h"

#include "DatabaseError.h"
#include "Secret.h"
#include "Standby.h"
#include "ToolCommandLine.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {
// Marked noreturn, so callers go on after a failed check without a return of their own.
[[noreturn]] void bad(const QString& what) { throw std::invalid_argument(what.toStdString()); }

// Looks up no names: apart from localhost, which becomes the IPv4 loopback address, the text must
// be a literal IP address.
QHostAddress parseAddress(const QString& text) {
  const QString t = text.trimmed();
  if (t.compare(u"localhost", Qt::CaseInsensitive) == 0) return QHostAddress(QHostAddress::LocalHost);
  QHostAddress address;
  if (!address.setAddress(t)) bad(QStringLiteral("listen address \"%1\" is not an IP address").arg(text));
  return address;
}

// The range is tested on the int, before the cast: 65536 would otherwise wrap to port 0, which
// asks for any free port. The where text names the source of the value in the message.
quint16 parsePort(const QString& text, const QString& where) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok);
  if (!ok || port < 0 || port > 65535) bad(QStringLiteral("%1 \"%2\" is not a port number (0 to 65535)").arg(where, text));
  return static_cast<quint16>(port);
}

// Reads each numeric type by way of double, so 1e3 gives 1000 and, for an integer setting, 2.9 is
// cut to 2. Only an absent key gives the fallback; a key that is present but empty is an error.
template <typename T>
T number(QSettings& s, const char* key, T fallback) {
  const QVariant v = s.value(QLatin1StringView(key));
  if (!v.isValid()) return fallback;
  bool ok = false;
  const double d = v.toString().trimmed().toDouble(&ok);
  // Written as a negated "in range" test because comparisons with NaN are false: NaN fails it and
  // is refused, where a test for "below or above" would let it through.
  if (!ok || !(d >= double(std::numeric_limits<T>::lowest()) && d <= double(std::numeric_limits<T>::max())))
    bad(QStringLiteral("setting %1 = \"%2\" is not a number in range").arg(QLatin1StringView(key), v.toString()));
  return static_cast<T>(d);
}

// The host application's settings file serves the server too: its [AppServer] Host and Port,
// where the clients connect, say where to listen unless [Server] says otherwise.
void readHostSettings(ServerSettings& settings, QSettings& s) {
  // A present Server/Listen wins outright, and AppServer/Host is then not even parsed. So a
  // client-side host name there does no harm once Server/Listen is set.
  if (!s.contains(QStringLiteral("Server/Listen")) && s.contains(QStringLiteral("AppServer/Host"))) {
    const QString host = s.value(QStringLiteral("AppServer/Host")).toString();
    QHostAddress address;
    // Tested ahead of parseAddress() only to give a more useful message: a name is valid for the
    // clients that connect to it, but the server needs an address to listen on.
    if (host.trimmed().compare(u"localhost", Qt::CaseInsensitive) != 0 && !address.setAddress(host.trimmed()))
      bad(QStringLiteral("setting AppServer/Host \"%1\" is a host name: set Server/Listen to the address to listen on")
              .arg(host));
    settings.listen = parseAddress(host);
  }
  if (!s.contains(QStringLiteral("Server/Port")) && s.contains(QStringLiteral("AppServer/Port")))
    settings.port = parsePort(s.value(QStringLiteral("AppServer/Port")).toString(), QStringLiteral("setting AppServer/Port"));
  // The secret the clients send is the one to ask for, unless [Server] names its own.
  if (!s.contains(QStringLiteral("Server/SecretFile")) && !s.contains(QStringLiteral("Server/SecretEnv")) &&
      s.contains(QStringLiteral("AppServer/SecretFile"))) {
    const QString secretFile = s.value(QStringLiteral("AppServer/SecretFile")).toString();
    QString error;
    if (!Secret::readFile(secretFile, &settings.secret, &error)) bad(QStringLiteral("AppServer/SecretFile: %1").arg(error));
  }
}

// Each current value is passed as its own fallback, so a missing key changes nothing. Limits such
// as the minimum idle timeout are checked later, in validate().
void readAdmission(ServerSettings& settings, QSettings& s) {
  settings.idleTimeoutMs = number(s, "Server/IdleTimeoutMs", settings.idleTimeoutMs);
  settings.maxConnectionsPerAddress = number(s, "Server/MaxConnectionsPerAddress", settings.maxConnectionsPerAddress);
  settings.maxBufferedBytes = number(s, "Server/MaxBufferedBytes", settings.maxBufferedBytes);
  settings.databaseSessions = number(s, "Server/DatabaseSessions", settings.databaseSessions);
}

// Runs after readHostSettings() and replaces the secret only when a Server key has a value, so a
// secret taken from AppServer/SecretFile survives when neither key is set.
void readAccess(ServerSettings& settings, QSettings& s) {
  const QString secretFile = s.value(QStringLiteral("Server/SecretFile")).toString();
  const QString secretEnv = s.value(QStringLiteral("Server/SecretEnv")).toString();
  if (!secretFile.isEmpty() && !secretEnv.isEmpty())
    bad(QStringLiteral("Server/SecretFile and Server/SecretEnv are both set; set one"));
  QString error;
  if (!secretFile.isEmpty() && !Secret::readFile(secretFile, &settings.secret, &error))
    bad(QStringLiteral("Server/SecretFile: %1").arg(error));
  if (!secretEnv.isEmpty() && !Secret::readEnvironment(secretEnv, &settings.secret, &error))
    bad(QStringLiteral("Server/SecretEnv: %1").arg(error));
  settings.tlsCertificateFile = s.value(QStringLiteral("Server/TlsCertificate")).toString();
  settings.tlsKeyFile = s.value(QStringLiteral("Server/TlsKey")).toString();
}

// Without SecretFile or SecretEnv, the variable that the host library's link reads by default
// holds the secret when it is set, so that one exported variable sets up both ends.
void useDefaultSecretVariable(ServerSettings& settings) {
  // A secret found in the file wins. An unset or empty variable is no error here, unlike one named
  // by Server/SecretEnv, because nobody asked for it explicitly.
  const char* variable = ServerSettings::kDefaultSecretVariable;
  if (!settings.secret.isEmpty() || qEnvironmentVariable(variable).isEmpty()) return;
  QString error;
  if (!Secret::readEnvironment(QString::fromLatin1(variable), &settings.secret, &error)) bad(error);
}

void readFile(ServerSettings& settings, const QString& path) {
  // QSettings treats a missing file as an empty one and reports no error, so without this test a
  // mistyped path would start the server on defaults.
  if (!QFileInfo(path).isFile()) bad(QStringLiteral("settings file %1 does not exist").arg(path));
  QSettings s(path, QSettings::IniFormat);
  if (s.status() != QSettings::NoError) bad(QStringLiteral("settings file %1 cannot be read").arg(path));
  if (s.contains(QStringLiteral("Server/Listen")))
    settings.listen = parseAddress(s.value(QStringLiteral("Server/Listen")).toString());
  if (s.contains(QStringLiteral("Server/Port")))
    settings.port = parsePort(s.value(QStringLiteral("Server/Port")).toString(), QStringLiteral("setting Server/Port"));
  readHostSettings(settings, s);
  settings.deadlineMs = number(s, "Server/DeadlineMs", settings.deadlineMs);
  settings.maxFrameBytes = number(s, "Server/MaxFrameBytes", settings.maxFrameBytes);
  settings.maxConnections = number(s, "Server/MaxConnections", settings.maxConnections);
  settings.abc.a = number(s, "Abc/ThresholdA", settings.abc.a);
  settings.abc.b = number(s, "Abc/ThresholdB", settings.abc.b);
  readAdmission(settings, s);
  readAccess(settings, s);
  // A DatabaseError is turned into std::invalid_argument, the one type the callers are promised
  // for wrong settings, with the file's path added.
  try {
    settings.database = DatabaseProfile::fromSettings(s);
  } catch (const DatabaseError& e) {
    bad(QStringLiteral("settings file %1: %2").arg(path, e.logText()));
  }
  try {
    // Has to follow the database profile, which is passed in as the base for the standby's own. No
    // result means no standby is configured, and the default lag limit stays.
    if (std::optional<Standby::Settings> standby = Standby::fromSettings(s, settings.database)) {
      settings.standby = standby->profile;
      settings.standbyMaxLagMs = standby->maxLagMs;
    }
  } catch (const DatabaseError& e) {
    bad(QStringLiteral("settings file %1: %2").arg(path, e.logText()));
  }
}

QString settingsHelp() {
  return QStringLiteral(
             "Settings: the INI file named by --settings or $%1 ([Server] Listen, Port, DeadlineMs,\n"
             "MaxFrameBytes, MaxConnections; [Abc] ThresholdA, ThresholdB; [Database] as the host's; [Standby]\n"
             "Host, Port, MaxLagSeconds: a PostgreSQL standby the ABC curve may read from). The host\n"
             "application's settings file serves as well: its [AppServer] Host and Port are where to listen\n"
             "and its [AppServer] SecretFile the secret to ask for, unless [Server] says otherwise ([Server]\n"
             "SecretFile, SecretEnv; else $ERP_APPSERVER_SECRET). The options override the file.\n"
             "Exit codes: 0 stopped by SIGTERM or SIGINT; 1 the database or the port cannot be opened; 2 bad\n"
             "command line or settings.\n")
      .arg(QLatin1StringView(ServerSettings::kPathVariable));
}
}  // namespace

// Takes only what the file itself names: the ERP_APPSERVER_SETTINGS and ERP_APPSERVER_SECRET
// variables are consulted by fromArguments() alone.
ServerSettings ServerSettings::fromFile(const QString& path) {
  ServerSettings settings;
  readFile(settings, path);
  settings.validate();
  return settings;
}

ServerSettings ServerSettings::fromArguments(const QStringList& arguments, std::optional<int>* finished) {
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Application server of the ERP's remote data modules."));
  ToolCommandLine::addStandardOptions(parser);
  const QCommandLineOption settingsOption(QStringLiteral("settings"), QStringLiteral("INI file with the settings."),
                                          QStringLiteral("path"));
  const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                        QStringLiteral("address"));
  const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0 picks a free one)."),
                                      QStringLiteral("port"));
  const QCommandLineOption engineOption(QStringLiteral("db-engine"), QStringLiteral("sqlite, firebird or postgresql."),
                                        QStringLiteral("engine"));
  const QCommandLineOption fileOption(QStringLiteral("db-file"), QStringLiteral("Database file (SQLite, Firebird)."),
                                      QStringLiteral("path"));
  parser.addOptions({settingsOption, listenOption, portOption, engineOption, fileOption});
  if (const std::optional<int> ended =
          ToolCommandLine::parse(parser, arguments, QStringLiteral("erp-appserver"), settingsHelp(), true)) {
    // Without a place for the exit code the caller could not tell these defaults from real
    // settings, so the end of the run is thrown instead.
    if (!finished) bad(QStringLiteral("the command line ended the run"));
    *finished = ended;
    return {};
  }
  if (!parser.positionalArguments().isEmpty())
    bad(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().constFirst()));

  ServerSettings settings;
  // The option beats the environment variable. With neither, the path is empty, no file is read
  // and the defaults stand.
  const QString path = parser.isSet(settingsOption) ? parser.value(settingsOption) : qEnvironmentVariable(kPathVariable);
  if (!path.isEmpty()) readFile(settings, path);
  // After the file, so that its secret takes precedence, and before validate(), which may demand
  // one.
  useDefaultSecretVariable(settings);
  if (parser.isSet(listenOption)) settings.listen = parseAddress(parser.value(listenOption));
  if (parser.isSet(portOption)) settings.port = parsePort(parser.value(portOption), QStringLiteral("--port"));
  if (parser.isSet(engineOption) && !DatabaseProfile::parseEngine(parser.value(engineOption), &settings.database.engine))
    bad(QStringLiteral("--db-engine \"%1\" is not sqlite, firebird or postgresql").arg(parser.value(engineOption)));
  if (parser.isSet(fileOption)) settings.database.file = parser.value(fileOption);
  settings.validate();
  return settings;
}

// Two sessions per hardware thread, within 2 to 32: 8 threads give 16, 1 gives 2 and 64 give 32.
// The lower bound leaves SessionPool one shared session and one for short calls.
int ServerSettings::defaultDatabaseSessions() { return std::clamp(QThread::idealThreadCount() * 2, 2, 32); }

void ServerSettings::validate() const {
  if (deadlineMs < 1) bad(QStringLiteral("Server/DeadlineMs must be at least 1 (is %1)").arg(deadlineMs));
  if (maxFrameBytes < 1024 || maxFrameBytes > qsizetype(1) << 30)
    bad(QStringLiteral("Server/MaxFrameBytes must lie between 1024 and 1073741824 (is %1)").arg(maxFrameBytes));
  if (maxConnections < 1) bad(QStringLiteral("Server/MaxConnections must be at least 1 (is %1)").arg(maxConnections));
  if (idleTimeoutMs < 1000) bad(QStringLiteral("Server/IdleTimeoutMs must be at least 1000 (is %1)").arg(idleTimeoutMs));
  if (maxConnectionsPerAddress < 1)
    bad(QStringLiteral("Server/MaxConnectionsPerAddress must be at least 1 (is %1)").arg(maxConnectionsPerAddress));
  // With a smaller budget a frame of the largest permitted size could not be buffered even with no
  // other peer sending.
  if (maxBufferedBytes < maxFrameBytes)
    bad(QStringLiteral("Server/MaxBufferedBytes (%1) must hold at least one frame of Server/MaxFrameBytes (%2)")
            .arg(maxBufferedBytes)
            .arg(maxFrameBytes));
  if (databaseSessions < 1 || databaseSessions > 1024)
    bad(QStringLiteral("Server/DatabaseSessions must lie between 1 and 1024 (is %1)").arg(databaseSessions));
  // Comparing the two emptiness tests catches either one set alone. It comes before the loopback
  // rule because usesTls() looks at the certificate only, and from here on a certificate implies a
  // key.
  if (tlsCertificateFile.isEmpty() != tlsKeyFile.isEmpty())
    bad(QStringLiteral("Server/TlsCertificate and Server/TlsKey must be set together"));
  // Protected mode: beyond loopback anyone on the network could connect, so the server speaks
  // only TLS there and asks every peer for the secret.
  if (!listen.isLoopback() && (!usesTls() || secret.isEmpty()))
    bad(QStringLiteral(
            "refusing to listen on %1, beyond loopback, without TLS (Server/TlsCertificate, Server/TlsKey) and a secret "
            "(Server/SecretFile or Server/SecretEnv)")
            .arg(listen.toString()));
  // The negated form refuses NaN as well. The defaults 80 and 15 add up to 95 and leave 5 for
  // class C; 80 and 25 make 105 and are refused, while 100 and 0 pass and put everything below 100
  // in A.
  if (!(abc.a > 0 && abc.a <= 100) || !(abc.b >= 0) || !(abc.a + abc.b <= 100))
    bad(QStringLiteral("Abc/ThresholdA (%1) and Abc/ThresholdB (%2) must be shares of 100 with A > 0 and A + B <= 100")
            .arg(abc.a)
            .arg(abc.b));
}
