// Who may talk to the server: the installation's secret in the Hello, TLS with a certificate the
// client trusts, and no listening beyond loopback without both. Against the real server process,
// with a throwaway self-signed certificate made here.
#include "CheckResultServ.h"
#include "ENetError.h"
#include "HostSettings.h"
#include "Secret.h"
#include "ServerTestSupport.h"
#include "WireMessage.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

using TestDatabases::Engine;

namespace {
// Makes one GetLote call and returns an empty text if three rows came back, otherwise the reason:
// the error inside the answer, the wrong row count, or the user text of an ENetError. One string
// comparison thus covers both success and the exact wording of a refusal.
QString lotProblem(TNetConnection& link) {
  try {
    QString list = QStringLiteral("T");
    const OleVariant answer = link.AppServer().call(
        QStringLiteral("GetLote"),
        {NetArg::ref(list), NetArg::value(OleVariant(QStringLiteral("L1"))), NetArg::value(OleVariant(QString()))});
    if (answer.isError()) return answer.errorMessage();
    const qsizetype rows = Consiste::CheckResultServ(answer, false, 0).rowCount;
    return rows == 3 ? QString() : QStringLiteral("%1 rows").arg(rows);
  } catch (const ENetError& e) {
    return e.userText();
  }
}

// The fault a raw Hello with this credential gets, and how long it took.
QString helloFault(quint16 port, const QByteArray& credential, qint64* elapsedMs) {
  // Outcomes other than a Fault come back in angle brackets, so they cannot be mistaken for the
  // server's own message. The elapsed time is written only when an answer arrives; callers start
  // it at 0, so a missing answer also fails their minimum waits.
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!socket.waitForConnected(5000)) return QStringLiteral("<no connection>");
  QElapsedTimer clock;
  // Started after the connect, so that only the wait for the answer is measured.
  clock.start();
  socket.write(Wire::frame(Wire::Hello{Wire::kProtocolVersion, QStringLiteral("MAV71400.rdmProducaoGeral"), credential}));
  FrameReader reader;
  // The answer may arrive in pieces, so whatever has come is fed to the reader until it yields a
  // payload, for ten seconds at most.
  while (clock.elapsed() < 10000) {
    socket.waitForReadyRead(100);
    reader.feed(socket.readAll());
    if (auto payload = reader.next()) {
      *elapsedMs = clock.elapsed();
      const auto message = Wire::decode(*payload, nullptr);
      if (message && std::holds_alternative<Wire::Fault>(*message)) return std::get<Wire::Fault>(*message).message;
      return QStringLiteral("<%1>").arg(message ? Wire::kindName(*message) : QStringLiteral("undecodable"));
    }
  }
  return QStringLiteral("<no answer>");
}

// Gives each test its own SQLite fixture database and a temporary directory for certificates and
// settings. The servers run as separate processes, while the client side lives in the test process
// and shares its HostSettings.
class Access : public testing::Test {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(Engine::SQLite);
    database_ = fixtureDatabase(Engine::SQLite);
  }
  // The settings path is static state, so it is cleared here; otherwise the TLS settings of one
  // test would reach the links of the next.
  void TearDown() override { HostSettings::setPath(QString()); }

  // A certificate for 127.0.0.1 and its key; false when openssl cannot make them.
  bool makeCertificate(const QString& name) {
    QProcess openssl;
    // The key is left without a passphrase (-nodes), so nothing has to be typed to load it. The
    // address goes into subjectAltName because the client checks the certificate against the host
    // it connects to, here an IP address. Being self-signed, the .pem serves both as the server's
    // certificate and as the authority the client trusts.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir_.filePath(name + QStringLiteral(".key")),
                   QStringLiteral("-out"), dir_.filePath(name + QStringLiteral(".pem")), QStringLiteral("-days"),
                   QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1")});
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
  }

  // The client's host settings: TLS, trusting the named certificate.
  void clientSpeaksTls(const QString& trusted) {
    const QString path = dir_.filePath(QStringLiteral("host.ini"));
    {
      // The inner block destroys the QSettings, which writes its pending values to the file,
      // before the path is handed to HostSettings.
      QSettings s(path, QSettings::IniFormat);
      s.setValue(QStringLiteral("AppServer/Tls"), true);
      s.setValue(QStringLiteral("AppServer/TlsCaCertificate"), dir_.filePath(trusted + QStringLiteral(".pem")));
    }
    HostSettings::setPath(path);
  }

  QTemporaryDir dir_;
  std::unique_ptr<TestDatabases::TestDatabase> database_;
};
}  // namespace

TEST_F(Access, AWrongOrMissingSecretIsRefusedSlowerEachTimeAndNeverLogged) {
  AppServerProcess server(database_->profile());
  server.start();
  auto link = linkTo(server.port());
  EXPECT_EQ(lotProblem(*link), QString()) << "the link sends the installation's secret";

  const QString refusal =
      QStringLiteral("O servidor de aplicação recusou a conexão: a credencial desta instalação está ausente ou não confere.");
  // The guess begins with the first ten characters of the real secret, so a check satisfied by a
  // matching start would be noticed.
  const QByteArray wrong = AppServerProcess::testSecret().left(10) + "not-the-secret";
  qint64 first = 0, second = 0, third = 0;
  // A missing credential and a wrong one get the same text; only the server's log tells them
  // apart.
  EXPECT_EQ(helloFault(server.port(), {}, &first), refusal);
  EXPECT_EQ(helloFault(server.port(), wrong, &second), refusal);
  EXPECT_EQ(helloFault(server.port(), wrong, &third), refusal);
  // The wait grows with each failure: at least 350 ms for the second and 750 ms for the third. The
  // first has no minimum.
  EXPECT_GE(second, 350);
  EXPECT_GE(third, 750);
  // The others are served meanwhile.
  EXPECT_EQ(lotProblem(*link), QString());

  const QString log = server.log();
  EXPECT_NE(log.indexOf(QRegularExpression(QStringLiteral("peer=127\\.0\\.0\\.1:\\d+ authentication failed: no credential"))), -1)
      << log.toStdString();
  // The missing credential counted as the first failure, which makes the second wrong guess number
  // 3.
  EXPECT_NE(log.indexOf(u"authentication failed: a wrong credential; failure 3 from 127.0.0.1"), -1) << log.toStdString();
  EXPECT_EQ(log.indexOf(QString::fromLatin1(AppServerProcess::testSecret())), -1) << "the secret reached the log";
  EXPECT_EQ(log.indexOf(QString::fromLatin1(wrong)), -1) << "a guess reached the log";
}

TEST_F(Access, TlsWithATrustedCertificateServesAndPlainOrUntrustedLinksAreRefused) {
  if (!makeCertificate(QStringLiteral("server")) || !makeCertificate(QStringLiteral("other")))
    GTEST_SKIP() << "openssl cannot make a certificate here";
  // Beyond loopback, as protected mode allows it: TLS and the secret.
  AppServerProcess server(database_->profile(), {.listen = QStringLiteral("0.0.0.0"),
                                                 .tlsCertificateFile = dir_.filePath(QStringLiteral("server.pem")),
                                                 .tlsKeyFile = dir_.filePath(QStringLiteral("server.key"))});
  server.start();

  // Made before clientSpeaksTls is called, while no host settings file is set, so this link speaks
  // plainly.
  auto plain = linkTo(server.port());
  EXPECT_NE(lotProblem(*plain), QString()) << "a plain link was served by a TLS server";

  // This certificate names the same address as the server's, so the refusal can only come from the
  // lack of trust and not from a host mismatch.
  clientSpeaksTls(QStringLiteral("other"));
  auto untrusting = linkTo(server.port());
  const QString untrusted = lotProblem(*untrusting);
  EXPECT_TRUE(untrusted.startsWith(
      QStringLiteral("O servidor de aplicação 127.0.0.1:%1 não apresentou um certificado confiável").arg(server.port())))
      << untrusted.toStdString();

  clientSpeaksTls(QStringLiteral("server"));
  auto trusting = linkTo(server.port());
  EXPECT_EQ(lotProblem(*trusting), QString());
  EXPECT_EQ(lotProblem(*trusting), QString()) << "a second call on the same TLS connection";
  // Idle, the TLS connection is parked with its session state, and answers on from there.
  QElapsedTimer clock;
  // Waits up to ten seconds for the log to report the idle connection. Running out of time is not
  // a failure here; the search for "active again" below shows whether the connection had been
  // parked.
  clock.start();
  while (server.log().indexOf(u"ms idle") == -1 && clock.elapsed() < 10000) QThread::msleep(50);
  EXPECT_EQ(lotProblem(*trusting), QString()) << "a call on the TLS connection after it was parked";
  EXPECT_NE(server.log().indexOf(u"active again"), -1) << server.log().toStdString();
  EXPECT_NE(server.log().indexOf(u"TLS, the secret asked in every Hello"), -1);
}

// Over TLS, as over a plain link, a peer that sends call after call and reads none of the
// answers is served only until the kernel's buffers are full: the answers do not pile up in
// the server (the socket encrypts them at once, so what waits is their ciphertext).
TEST_F(Access, ATlsPeerThatReadsNoAnswerIsServedOnlyAsFarAsTheBuffersHold) {
  if (!makeCertificate(QStringLiteral("server"))) GTEST_SKIP() << "openssl cannot make a certificate here";
  AppServerProcess server(database_->profile(), {.tlsCertificateFile = dir_.filePath(QStringLiteral("server.pem")),
                                                 .tlsKeyFile = dir_.filePath(QStringLiteral("server.key"))});
  server.start();
  // Made before the connect: the server waits a limited time for the Hello.
  constexpr int kCalls = 200000;
  // The same frame is repeated, since the answers are never read and nothing has to match them to
  // their calls.
  const QByteArray calls = Wire::frame(Wire::Call{1,
                                                  QStringLiteral("GetLote"),
                                                  {{OleVariant(QStringLiteral("T")), true},
                                                   {OleVariant(QStringLiteral("L1")), false},
                                                   {OleVariant(QString()), false}}})
                               .repeated(kCalls);
  QSslSocket peer;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.addCaCertificates(dir_.filePath(QStringLiteral("server.pem")));
  peer.setSslConfiguration(configuration);
  // With the default of 0 the buffer is unlimited, and Qt would take in the answers while it waits
  // for writes, even though the test never reads. The limit leaves them in the kernel's buffers,
  // which is what makes the server stall.
  peer.setReadBufferSize(1);
  peer.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.port());
  ASSERT_TRUE(peer.waitForEncrypted(10000)) << peer.errorString().toStdString();
  peer.write(Wire::frame(
      Wire::Hello{Wire::kProtocolVersion, QStringLiteral("MAV71400.rdmProducaoGeral"), AppServerProcess::testSecret()}));
  // This only queues the bytes; they go out during the waits in the loop below.
  peer.write(calls);
  // Sent as far as the server takes them, until the count of calls served holds still.
  qsizetype served = -1;
  const QDeadlineTimer sending(90000);
  // Ends after three samples in a row equal to the one before, or after 90 seconds. Counts of 700,
  // 900, 900, 900, 900 bring still to 0, 0, 1, 2, 3. Starting served at -1 keeps the first sample
  // from counting as still.
  for (int still = 0; still < 3 && !sending.hasExpired();) {
    QElapsedTimer second;
    // Each round lasts a full second even if the waits return early, so a brief pause in the
    // server is not taken for a stall.
    second.start();
    while (second.elapsed() < 1000) peer.waitForBytesWritten(100);
    const qsizetype now = server.log().count(u"GetLote");
    still = now == served ? still + 1 : 0;
    served = now;
  }
  // Without this check, a server that served nothing at all would pass the upper limit below.
  EXPECT_GT(served, 0) << server.log().right(2000).toStdString();
  EXPECT_LT(served, kCalls / 2) << "the server answered calls whose answers nobody reads";
}

TEST_F(Access, BeyondLoopbackTheServerWillNotStartWithoutTlsAndASecret) {
  struct Case {
    const char* name;
    AppServerProcess::Options options;
  };
  // A secret is the default, so the second case has one without asking for it. All three must be
  // refused with the same message, whichever half is missing.
  const Case cases[] = {
      {"neither", {.withSecret = false, .listen = QStringLiteral("0.0.0.0")}},
      {"a secret but no TLS", {.listen = QStringLiteral("0.0.0.0")}},
      {"TLS but no secret",
       {.withSecret = false,
        .listen = QStringLiteral("0.0.0.0"),
        .tlsCertificateFile = QStringLiteral("/x.pem"),
        .tlsKeyFile = QStringLiteral("/x.key")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppServerProcess server(database_->profile(), c.options);
    try {
      // A server that does not come up makes start() throw, and the exception's text carries the
      // reason checked below.
      server.start();
      ADD_FAILURE() << "the server started";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(QString::fromUtf8(e.what()).indexOf(u"refusing to listen on 0.0.0.0, beyond loopback, without TLS"), -1)
          << e.what();
    }
  }
}

TEST(Secret, ComparesWholeSecretsOnly) {
  EXPECT_TRUE(Secret::equal("abc", "abc"));
  EXPECT_FALSE(Secret::equal("abc", "abd"));
  EXPECT_FALSE(Secret::equal("abc", "ab"));
  EXPECT_FALSE(Secret::equal("ab", "abc"));
  // Two empty texts do not count as equal, so an empty credential cannot match an empty secret.
  EXPECT_FALSE(Secret::equal("", ""));
}
