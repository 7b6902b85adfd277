/*
 * Checks how server settings are put together from an ini file and the command line, and which
 * message a wrong one gives. The helpers write real files into a temporary directory, because the
 * settings are loaded by path, and failureOf turns the exception of a refused start into text. The
 * tests cover precedence between file and arguments, refusals, the [AppServer] section shared with
 * clients, and the optional standby database.
 */
#include "ServerSettings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <fstream>

namespace {
// The name is fixed, so a second call in the same directory replaces the earlier file. The
// temporary stream closes at the end of its statement, so the text is on disk before the path is
// returned.
QString writeIni(const QTemporaryDir& dir, const std::string& text) {
  const QString path = dir.filePath(QStringLiteral("appserver.ini"));
  std::ofstream(path.toStdString()) << text;
  return path;
}

// The secret ends in a newline, as an editor would leave it, and the permissions are set
// explicitly so that the result does not depend on the umask.
QString writeSecret(const QTemporaryDir& dir, QFileDevice::Permissions permissions) {
  const QString path = dir.filePath(QStringLiteral("secret"));
  std::ofstream(path.toStdString()) << "s3cr3t\n";
  QFile::setPermissions(path, permissions);
  return path;
}

// Puts the program name first, as in a real argument list. An empty result means the settings were
// accepted; a search for a message in it then gives -1, so a missing refusal fails the test. Only
// std::invalid_argument is caught.
QString failureOf(const QStringList& args) {
  try {
    ServerSettings::fromArguments(QStringList{QStringLiteral("erp-appserver")} + args);
  } catch (const std::invalid_argument& e) {
    return QString::fromUtf8(e.what());
  }
  return {};
}
}  // namespace

TEST(ServerSettings, ReadsTheFileAndLetsTheCommandLineOverrideIt) {
  QTemporaryDir dir;
  const QString secret = writeSecret(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QString path = writeIni(dir,
                                "[Server]\nListen=0.0.0.0\nPort=7500\nDeadlineMs=2500\nMaxFrameBytes=65536\n"
                                "SecretFile=" +
                                    secret.toStdString() +
                                    "\nTlsCertificate=/srv/server.pem\nTlsKey=/srv/server.key\n"
                                    "DatabaseSessions=3\nIdleTimeoutMs=60000\nMaxConnectionsPerAddress=8\n"
                                    "[Abc]\nThresholdA=70\nThresholdB=20\n"
                                    "[Database]\nEngine=firebird\nFile=/srv/empresa.fdb\nUser=SYSDBA\n");
  // Port, engine and database file are given in both places and must come from the arguments; the
  // user is given only in the file and must survive the change of engine.
  const ServerSettings s = ServerSettings::fromArguments(
      {QStringLiteral("erp-appserver"), QStringLiteral("--settings"), path, QStringLiteral("--port"), QStringLiteral("0"),
       QStringLiteral("--db-engine"), QStringLiteral("sqlite"), QStringLiteral("--db-file"), QStringLiteral("/tmp/e.db")});
  EXPECT_EQ(s.listen, QHostAddress(QHostAddress::AnyIPv4));
  // Zero given on the command line counts as a value: it replaces the file's 7500 and is not taken
  // for an unset port.
  EXPECT_EQ(s.port, 0);
  EXPECT_EQ(s.deadlineMs, 2500);
  EXPECT_EQ(s.maxFrameBytes, 65536);
  EXPECT_EQ(s.abc.a, 70);
  EXPECT_EQ(s.abc.b, 20);
  EXPECT_EQ(s.database.engine, DatabaseProfile::Engine::SQLite);
  EXPECT_EQ(s.database.file, QStringLiteral("/tmp/e.db"));
  EXPECT_EQ(s.database.user, QStringLiteral("SYSDBA"));
  // The newline that writeSecret puts at the end of the file is not part of the secret.
  EXPECT_EQ(s.secret, QByteArray("s3cr3t"));
  EXPECT_EQ(s.databaseSessions, 3);
  EXPECT_EQ(s.idleTimeoutMs, 60000);
  EXPECT_EQ(s.maxConnectionsPerAddress, 8);
}

TEST(ServerSettings, NamesTheSettingThatIsWrong) {
  QTemporaryDir dir;
  struct Case {
    std::string ini;
    QStringList args;
    const char* message;
  };
  // Each message is a fragment looked for anywhere in the failure. With thresholds 90 and 20 the
  // sum is 110, over the limit of 100, while the 70 and 20 of the test above give 90 and pass.
  const std::vector<Case> cases{
      {"", {"--port", "70000"}, "--port \"70000\" is not a port number"},
      {"", {"--listen", "servidor"}, "listen address \"servidor\" is not an IP address"},
      {"", {"--db-engine", "oracle"}, "--db-engine \"oracle\" is not sqlite, firebird or postgresql"},
      {"[Server]\nDeadlineMs=abc\n", {}, "setting Server/DeadlineMs = \"abc\" is not a number"},
      {"[Server]\nDeadlineMs=0\n", {}, "Server/DeadlineMs must be at least 1"},
      {"[Server]\nMaxFrameBytes=10\n", {}, "Server/MaxFrameBytes must lie between"},
      {"[Abc]\nThresholdA=90\nThresholdB=20\n", {}, "A + B <= 100"},
      {"", {"extra"}, "unexpected argument \"extra\""},
      // Protected mode: beyond loopback only with TLS and a secret.
      {"", {"--listen", "0.0.0.0"}, "refusing to listen on 0.0.0.0, beyond loopback, without TLS"},
      {"[Server]\nTlsCertificate=/srv/c.pem\nTlsKey=/srv/k.pem\n",
       {"--listen", "0.0.0.0"},
       "without TLS (Server/TlsCertificate, Server/TlsKey) and a secret"},
      {"[Server]\nTlsCertificate=/srv/c.pem\n", {}, "Server/TlsCertificate and Server/TlsKey must be set together"},
      {"[Server]\nSecretFile=/nonexistent/secret\n", {}, "secret file /nonexistent/secret does not exist"},
      {"[Server]\nSecretEnv=ERP_TEST_UNSET_VARIABLE\n", {}, "environment variable ERP_TEST_UNSET_VARIABLE holds no secret"},
      {"[Server]\nDatabaseSessions=0\n", {}, "Server/DatabaseSessions must lie between 1 and 1024"},
      {"[Server]\nMaxBufferedBytes=2048\n", {}, "Server/MaxBufferedBytes (2048) must hold at least one frame"},
  };
  for (const Case& c : cases) {
    QStringList args = c.args;
    // A case with no ini text passes no --settings at all, so its failure comes from the arguments
    // alone.
    if (!c.ini.empty()) args << QStringLiteral("--settings") << writeIni(dir, c.ini);
    const QString failure = failureOf(args);
    EXPECT_NE(failure.indexOf(QLatin1StringView(c.message)), -1) << c.message << " / got: " << failure.toStdString();
  }
  EXPECT_NE(failureOf({QStringLiteral("--settings"), dir.filePath(QStringLiteral("missing.ini"))}).indexOf(u"does not exist"),
            -1);
  // A secret file others may read is refused, naming its mode.
  const QString readable = writeSecret(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
  const QString failure =
      failureOf({QStringLiteral("--settings"), writeIni(dir, "[Server]\nSecretFile=" + readable.toStdString() + "\n")});
  // Mode 0604 is read and write for the owner (4 + 2), nothing for the group and read for others
  // (4).
  EXPECT_NE(failure.indexOf(u"may be read by others (mode 0604)"), -1) << failure.toStdString();
}

TEST(ServerSettings, ServesFromTheHostSettingsFileWhereItsClientsConnect) {
  QTemporaryDir dir;
  const std::string host =
      "[AppServer]\nHost=127.0.0.1\nPort=7411\nDeadlineMs=900\n[Database]\nEngine=sqlite\nFile=/tmp/empresa.sqlite\n";
  // With no [Server] section, the address and port come from [AppServer], the section that tells
  // clients where to connect.
  const ServerSettings s =
      ServerSettings::fromArguments({QStringLiteral("erp-appserver"), QStringLiteral("--settings"), writeIni(dir, host)});
  EXPECT_EQ(s.listen, QHostAddress(QHostAddress::LocalHost));
  EXPECT_EQ(s.port, 7411);
  EXPECT_EQ(s.deadlineMs, 10000) << "the client's own deadline is not the server's";
  EXPECT_EQ(s.database.file, QStringLiteral("/tmp/empresa.sqlite"));

  // The same file with a [Server] section added: its Listen and Port win over the Host and Port of
  // [AppServer].
  const ServerSettings own = ServerSettings::fromArguments({QStringLiteral("erp-appserver"), QStringLiteral("--settings"),
                                                            writeIni(dir, host + "[Server]\nListen=127.0.0.2\nPort=7500\n")});
  EXPECT_EQ(own.listen, QHostAddress(QStringLiteral("127.0.0.2")));
  EXPECT_EQ(own.port, 7500);

  // A host name serves a client but is not an address to listen on, so the failure points to the
  // setting that has to give one.
  EXPECT_NE(
      failureOf({QStringLiteral("--settings"), writeIni(dir, "[AppServer]\nHost=erp.example\n")}).indexOf(u"set Server/Listen"),
      -1);
}

TEST(ServerSettings, ReadsTheStandbyBesideTheDatabaseAndNamesWhatIsWrongInIt) {
  QTemporaryDir dir;
  const std::string primary = "[Database]\nEngine=postgresql\nHost=db1\nPort=5433\nName=empresa\nUser=erp\nPassword=p1\n";
  const ServerSettings plain =
      ServerSettings::fromArguments({QStringLiteral("erp-appserver"), QStringLiteral("--settings"), writeIni(dir, primary)});
  // Without a [Standby] section the optional stays empty, which is how a setup with no standby is
  // told apart.
  EXPECT_FALSE(plain.standby);

  // Only what differs from [Database] is given; the rest is the primary's.
  const ServerSettings read = ServerSettings::fromArguments({QStringLiteral("erp-appserver"), QStringLiteral("--settings"),
                                                             writeIni(dir, primary + "[Standby]\nHost=db2\nMaxLagSeconds=5\n")});
  ASSERT_TRUE(read.standby);
  EXPECT_EQ(read.standby->host, QStringLiteral("db2"));
  EXPECT_EQ(read.standby->port, 5433);
  EXPECT_EQ(read.standby->name, QStringLiteral("empresa"));
  EXPECT_EQ(read.standby->user, QStringLiteral("erp"));
  EXPECT_EQ(read.standby->password, QStringLiteral("p1"));
  // The file gives seconds and the field holds milliseconds: 5 becomes 5000.
  EXPECT_EQ(read.standbyMaxLagMs, 5000);
  // The standby's host must not leak back into the primary's profile, from which its other values
  // were taken.
  EXPECT_EQ(read.database.host, QStringLiteral("db1"));

  // Each case breaks one thing in [Standby], and the message must name the section and key. Port
  // has two cases because a number above 65535 and a text that is no number are refused with
  // different words.
  const struct {
    std::string ini;
    const char* named;
  } wrong[] = {
      {"[Database]\nEngine=sqlite\nFile=/tmp/x.sqlite\n[Standby]\nHost=db2\n",
       "[Standby] Host: a standby needs [Database] Engine=postgresql, not SQLite"},
      {primary + "[Standby]\nHost=\n", "[Standby] Host: empty"},
      {primary + "[Standby]\nHost=db2\nPort=70000\n", "[Standby] Port: 70000 is not a port"},
      {primary + "[Standby]\nHost=db2\nPort=x\n", "[Standby] Port: \"x\" is not a whole number"},
      {primary + "[Standby]\nHost=db2\nMaxLagSeconds=-1\n", "[Standby] MaxLagSeconds: -1 is not between 0 and 86400"},
  };
  for (const auto& c : wrong) {
    const QString failure = failureOf({QStringLiteral("--settings"), writeIni(dir, c.ini)});
    EXPECT_TRUE(failure.contains(QString::fromUtf8(c.named))) << c.named << " not in: " << failure.toStdString();
  }
}
