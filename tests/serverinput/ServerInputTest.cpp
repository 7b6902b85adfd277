// Hostile input against the real application server process: every row is one thing a broken or
// malicious peer may send, with what that peer must see. After each row another client is served
// right and the server's memory is back near where it started.
#include "CheckResultServ.h"
#include "ENetError.h"
#include "HostileBytes.h"
#include "HostilePeer.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <functional>
#include <iostream>
#include <string_view>

#include <unistd.h>

using TestDatabases::Engine;
using namespace HostileBytes;

namespace {
constexpr qsizetype kFrameCap = 1024 * 1024;
constexpr int kMaxConnections = 40;
constexpr quint64 kCallId = 7;
// The ABC curve of the fixture company over every branch and order.
constexpr qsizetype kCurveRows = 13;
// The server waits this long for a handshake or the rest of a frame: 10 s, its call deadline
// being no longer.
constexpr int kReadTimeoutMs = 10000;
// A new connection has this long to introduce itself.
constexpr int kHelloDeadlineMs = 2000;
// glibc keeps what a finished connection thread freed in that thread's arena for the next
// thread, and after the 1 MiB frames raises its threshold for giving large blocks back, so
// resident memory after a row of many connections or cap-sized frames sits a few MiB above the
// start without any leak. 16 MiB is above that and below what a row that leaks per connection
// would cost (the 2,000 connections of one row, 8 KiB each).
constexpr qint64 kRssSlackBytes = 16 * 1024 * 1024;
// A sanitizer build's server holds freed memory in AddressSanitizer's quarantine, so its resident
// size says nothing of leaks there; LeakSanitizer checks that build instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeTellsLeaks = false;
#else
constexpr bool kResidentSizeTellsLeaks = true;
#endif

// What the hostile peer must observe.
struct Outcome {
  enum Kind {
    Answered,   // a reply to the call, a data packet of `rows` rows
    CallFault,  // a fault on the call with exactly `text`; the connection still serves a call
    Refused,    // one fault with call id 0 whose message contains `text`, then the close
    Closed,     // the close, without a message
  } kind;
  QString text;
  qsizetype rows = 0;
  int notBeforeMs = 0;  // Refused, Closed: the close comes this long after the peer's last write
  int withinMs = 3000;  // at the latest
  QString logged;       // Refused: what the server's log says of it, in English
};

Outcome answered(qsizetype rows) { return {Outcome::Answered, {}, rows}; }
Outcome callFault(const QString& text) { return {Outcome::CallFault, text}; }
Outcome refused(const QString& text, int withinMs = 3000, int notBeforeMs = 0) {
  return {Outcome::Refused, text, 0, notBeforeMs, withinMs};
}
Outcome refusedLogging(const QString& text, const QString& logged) {
  Outcome outcome = refused(text);
  outcome.logged = logged;
  return outcome;
}
Outcome closedSilently() { return {Outcome::Closed}; }

// How the hostile peer begins a row.
enum class Start { Introduced, Fresh, ByAction };

struct RowContext {
  quint16 port;
  std::unique_ptr<HostilePeer> peer;
  // Connections a row holds open while its peer is observed.
  std::vector<std::unique_ptr<HostilePeer>> companions;
};

struct Row {
  QString name;
  Start start;
  std::function<void(RowContext&)> act;
  Outcome expect;
};

std::function<void(RowContext&)> sends(const QByteArray& bytes) {
  return [bytes](RowContext& c) { c.peer->send(bytes); };
}

std::function<bool(const Wire::Message&)> answerTo(quint64 id) {
  return [id](const Wire::Message& m) {
    if (const auto* reply = std::get_if<Wire::Reply>(&m)) return reply->id == id;
    if (const auto* fault = faultOf(m)) return fault->id == id || fault->id == 0;
    return false;
  };
}

QString describe(const HostilePeer::Observation& seen) {
  QStringList parts;
  for (const Wire::Message& m : seen.messages) {
    if (const auto* fault = faultOf(m))
      parts << QStringLiteral("fault id %1: %2").arg(fault->id).arg(fault->message);
    else
      parts << Wire::kindName(m);
  }
  if (!seen.undecodable.isEmpty()) parts << QStringLiteral("undecodable: ") + seen.undecodable;
  parts << (seen.closed ? QStringLiteral("closed after %1 ms").arg(seen.closedAfterMs) : QStringLiteral("still open"));
  return parts.join(QStringLiteral("; "));
}

// A call as the encoder writes it, for values the hand-made CBOR would make long to spell.
QByteArray encodedCall(std::vector<Wire::Argument> arguments) {
  return Wire::frame(Wire::Call{kCallId, QStringLiteral("GetLote"), std::move(arguments)});
}

QByteArray capSizedGetLote() {
  // The lot text fills the frame to the byte; a number that long matches no lot.
  qsizetype chars = kFrameCap - getLote(kCallId, QString()).size();
  while (getLote(kCallId, QString(chars, u'X')).size() > kFrameCap) --chars;
  return getLote(kCallId, QString(chars, u'X'));
}

QList<QByteArray> curveArgumentsWith(int index, const QByteArray& replacement) {
  QList<QByteArray> arguments = curveArguments();
  arguments[index] = replacement;
  return arguments;
}

class ServerInput : public testing::Test {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(Engine::SQLite);
    database_ = fixtureDatabase(Engine::SQLite);
    server_ = std::make_unique<AppServerProcess>(
        database_->profile(), AppServerProcess::Options{.maxConnections = kMaxConnections, .maxFrameBytes = kFrameCap});
    server_->start();
    socketsOfItsOwn_ = serverSockets();
    checkLink_ = linkTo(server_->port());
    checkLink_->BeforeConnect = [this](QObject*) { ++checkLinkConnects_; };
  }
  void TearDown() override {
    if (HasFailure() && server_) std::cerr << "--- server log\n" << server_->log().toStdString();
  }

  // GetLote of lot L1 over every branch: three rows, and the list back as sent.
  static QString lotProblem(TNetConnection& link) {
    try {
      QString list = QStringLiteral("T");
      const OleVariant answer = link.AppServer().call(
          QStringLiteral("GetLote"),
          {NetArg::ref(list), NetArg::value(OleVariant(QStringLiteral("L1"))), NetArg::value(OleVariant(QString()))});
      if (answer.isError()) return answer.errorMessage();
      const qsizetype rows = Consiste::CheckResultServ(answer, false, 0).rowCount;
      if (rows != 3 || list != u"T") return QStringLiteral("%1 rows, list back \"%2\"").arg(rows).arg(list);
      return {};
    } catch (const ENetError& e) {
      return e.userText();
    }
  }

  // The client connected from the start, and a new one (once the server has room again: the
  // connections of a row may still be closing), both get the right answer.
  void expectOthersServed() {
    EXPECT_TRUE(server_->running()) << "the server is gone";
    EXPECT_EQ(lotProblem(*checkLink_), QString());
    EXPECT_EQ(checkLinkConnects_, 1) << "the connection of another client was dropped";
    const QDeadlineTimer deadline(5000);
    QString problem;
    do {
      problem = lotProblem(*linkTo(server_->port()));
    } while (problem.contains(u"limite de") && !deadline.hasExpired() && (QThread::msleep(20), true));
    EXPECT_EQ(problem, QString());
  }

  // The sockets the server holds: its own (the listener, its signal wake-up) and its connections.
  int serverSockets() const {
    const QString folder = QStringLiteral("/proc/%1/fd").arg(server_->pid());
    int sockets = 0;
    for (const QString& fd : QDir(folder).entryList(QDir::System | QDir::NoDotAndDotDot)) {
      char target[64] = {};
      const QByteArray path = QFile::encodeName(folder + u'/' + fd);
      if (::readlink(path.constData(), target, sizeof target - 1) > 0 && std::string_view(target).starts_with("socket:"))
        ++sockets;
    }
    return sockets;
  }

  // A connection a row before closed from its end (the check of a fresh client among them) may
  // not be noticed by the server yet; it would rightly make room before any live one. Waits until
  // only the server's own sockets and the check client's connection are left.
  void expectClosedPeersNoticed() {
    const QDeadlineTimer deadline(5000);
    while (serverSockets() > socketsOfItsOwn_ + 1 && !deadline.hasExpired()) QThread::msleep(20);
    EXPECT_LE(serverSockets(), socketsOfItsOwn_ + 1) << "connections closed by their peers are still open on the server";
  }

  void expectMemoryBackNearBaseline() {
    if (!kResidentSizeTellsLeaks) return;
    const QDeadlineTimer deadline(5000);
    qint64 resident = server_->residentBytes();
    while (resident > rssBaseline_ + kRssSlackBytes && !deadline.hasExpired()) {
      QThread::msleep(100);
      resident = server_->residentBytes();
    }
    highestResident_ = std::max(highestResident_, resident);
    EXPECT_LE(resident, rssBaseline_ + kRssSlackBytes)
        << "resident " << resident / 1024 << " KiB, baseline " << rssBaseline_ / 1024 << " KiB";
  }

  // What the rows do once each: many connections with a call each and a frame of the cap, so
  // that the baseline holds the threads' arenas and the large buffers.
  void warmUp() {
    std::vector<std::unique_ptr<HostilePeer>> peers;
    for (int i = 0; i < kMaxConnections - 1; ++i) {
      peers.push_back(introducedPeer(server_->port()));
      ASSERT_TRUE(peers.back()) << "warm-up connection " << i;
      peers.back()->send(frame(getLote(kCallId)));
    }
    for (auto& peer : peers) peer->observe(5000, answerTo(kCallId));
    peers.front()->send(frame(capSizedGetLote()));
    peers.front()->observe(5000, answerTo(kCallId));
    peers.clear();
    expectOthersServed();
    QThread::msleep(500);
    rssBaseline_ = server_->residentBytes();
  }

  void judge(RowContext& context, const Outcome& expect) {
    HostilePeer& peer = *context.peer;
    switch (expect.kind) {
      case Outcome::Answered: {
        const auto seen = peer.observe(10000, answerTo(kCallId));
        ASSERT_FALSE(seen.messages.empty()) << describe(seen).toStdString();
        const auto* reply = std::get_if<Wire::Reply>(&seen.messages.back());
        ASSERT_TRUE(reply && reply->id == kCallId) << describe(seen).toStdString();
        ASSERT_TRUE(reply->result.isPacket()) << reply->result.typeName().toStdString();
        EXPECT_EQ(reply->result.toPacket().rowCount, expect.rows);
        break;
      }
      case Outcome::CallFault: {
        const auto seen = peer.observe(10000, answerTo(kCallId));
        ASSERT_FALSE(seen.messages.empty()) << describe(seen).toStdString();
        const auto* fault = faultOf(seen.messages.back());
        ASSERT_TRUE(fault && fault->id == kCallId) << describe(seen).toStdString();
        EXPECT_EQ(fault->message, expect.text);
        peer.send(frame(getLote(kCallId + 1)));
        const auto next = peer.observe(10000, answerTo(kCallId + 1));
        ASSERT_FALSE(next.messages.empty()) << "the connection no longer answers: " << describe(next).toStdString();
        const auto* reply = std::get_if<Wire::Reply>(&next.messages.back());
        ASSERT_TRUE(reply && reply->result.isPacket()) << describe(next).toStdString();
        EXPECT_EQ(reply->result.toPacket().rowCount, 3);
        break;
      }
      case Outcome::Refused:
      case Outcome::Closed: {
        const auto seen = peer.observe(expect.withinMs + 2000);
        ASSERT_TRUE(seen.closed) << describe(seen).toStdString();
        EXPECT_GE(seen.closedAfterMs, expect.notBeforeMs) << describe(seen).toStdString();
        EXPECT_LE(seen.closedAfterMs, expect.withinMs) << describe(seen).toStdString();
        EXPECT_TRUE(seen.undecodable.isEmpty()) << describe(seen).toStdString();
        if (expect.kind == Outcome::Closed) {
          EXPECT_TRUE(seen.messages.empty()) << describe(seen).toStdString();
          break;
        }
        ASSERT_EQ(seen.messages.size(), 1u) << describe(seen).toStdString();
        const auto* fault = faultOf(seen.messages.front());
        ASSERT_TRUE(fault && fault->id == 0) << describe(seen).toStdString();
        EXPECT_TRUE(fault->message.contains(expect.text))
            << fault->message.toStdString() << "\n  does not name: " << expect.text.toStdString();
        if (!expect.logged.isEmpty())
          EXPECT_NE(server_->log().indexOf(expect.logged), -1)
              << "the server's log does not say: " << expect.logged.toStdString();
        break;
      }
    }
  }

  void run(const Row& row) {
    SCOPED_TRACE(row.name.toStdString());
    {
      RowContext context{server_->port(), nullptr, {}};
      if (row.start == Start::Introduced) {
        context.peer = introducedPeer(server_->port());
        ASSERT_TRUE(context.peer) << "the hostile peer was not welcomed";
      } else if (row.start == Start::Fresh) {
        context.peer = std::make_unique<HostilePeer>(server_->port());
        ASSERT_TRUE(context.peer->connected());
      }
      row.act(context);
      ASSERT_TRUE(context.peer) << "the row's action opened no peer";
      judge(context, row.expect);
    }
    expectOthersServed();
    expectMemoryBackNearBaseline();
  }

  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<AppServerProcess> server_;
  std::unique_ptr<TNetConnection> checkLink_;
  int socketsOfItsOwn_ = 0;  // before any connection
  int checkLinkConnects_ = 0;
  qint64 rssBaseline_ = 0;
  qint64 highestResident_ = 0;
};
}  // namespace

TEST_F(ServerInput, EveryHostileInputGetsItsAnswerAndLeavesTheServerServing) {
  const QString module = QStringLiteral("MAV71400.rdmProducaoGeral");
  const QString invalid = QStringLiteral("O servidor de aplicação recebeu uma mensagem inválida.");
  auto tooLong = [](quint64 declared, qsizetype limit) {
    return QStringLiteral("O servidor de aplicação recusou uma mensagem de %1 bytes; o limite é de %2 bytes.")
        .arg(declared)
        .arg(limit);
  };
  const QByteArray lotCall = frame(getLote(kCallId));
  const QByteArray emptyText = argument(0, variantText(QString()));
  auto lotArguments = [](const QByteArray& branches, const QByteArray& lot, const QByteArray& allLots) {
    return QList<QByteArray>{argument(1, branches), argument(0, lot), argument(0, allLots)};
  };
  const QByteArray all = variantText(QStringLiteral("T")), L1 = variantText(QStringLiteral("L1")), none = variantText(QString());

  // Halves of a frame, and what a stalled peer leaves the others meanwhile.
  auto stallsAfter = [this](QByteArray bytes) {
    return [this, bytes](RowContext& c) {
      c.peer->send(bytes.left(bytes.size() / 2));
      expectOthersServed();
    };
  };

  const std::vector<Row> rows{
      // Frames.
      {"a declared length of 0", Start::Introduced, sends(header(0)), refusedLogging(invalid, "frame declares an empty payload")},
      {"a declared length of the cap + 1, refused on the header", Start::Introduced, sends(header(kFrameCap + 1)),
       refused(tooLong(kFrameCap + 1, kFrameCap), 2000)},
      {"a declared length of 2^32 - 1, refused on the header", Start::Introduced, sends(header(0xFFFFFFFFu)),
       refused(tooLong(0xFFFFFFFFu, kFrameCap), 2000)},
      {"a frame of exactly the cap, read whole and judged as a call", Start::Introduced, sends(frame(capSizedGetLote())), answered(0)},
      {"a frame of exactly the cap that holds no message", Start::Introduced, sends(frame(QByteArray(kFrameCap, '\xFF'))),
       refusedLogging(invalid, "malformed CBOR")},
      {"a truncated frame, then the peer stops writing", Start::Introduced,
       [&](RowContext& c) {
         c.peer->send(lotCall.left(lotCall.size() - 5));
         c.peer->endWriting();
       },
       closedSilently()},
      {"a peer that stalls in the middle of a call", Start::Introduced, stallsAfter(lotCall),
       refused(QStringLiteral("O servidor de aplicação não recebeu a mensagem completa a tempo."), kReadTimeoutMs + 3000, kReadTimeoutMs - 500)},
      {"a peer that stalls in the middle of its Hello", Start::Fresh, stallsAfter(frame(hello(module))),
       refused(QStringLiteral("não recebeu a identificação da conexão a tempo"), kHelloDeadlineMs + 1500, kHelloDeadlineMs - 1500)},
      {"a Hello and a call written one byte at a time", Start::Fresh,
       [&](RowContext& c) { c.peer->sendByteByByte(frame(hello(module)) + lotCall); }, answered(3)},
      // Bytes that are no message.
      {"an HTTP request", Start::Fresh, sends("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"),
       refused(tooLong(1195725856, 4096))},
      {"a frame of bytes that are not CBOR", Start::Introduced, sends(frame(QByteArray::fromHex("ff1c1d1e1f"))), refusedLogging(invalid, "malformed CBOR")},
      {"10,000 nested arrays as the message", Start::Introduced, sends(frame(nestedArrays(10000, unsignedInt(3)))),
       refusedLogging(invalid, "message kind: expected an unsigned integer")},
      {"10,000 nested arrays as a text argument", Start::Introduced,
       sends(frame(callWithRawArguments(kCallId, "GetLote", array({argument(0, head(4, 2) + unsignedInt(8) + nestedArrays(10000, none))})))),
       refusedLogging(invalid, "text variant: expected a text")},
      {"10,000 nested maps", Start::Introduced, sends(frame(nestedMaps(10000, unsignedInt(0)))), refusedLogging(invalid, "message: expected an array")},
      {"10,000 nested tags as the message", Start::Introduced, sends(frame(nestedTags(10000, unsignedInt(0)))),
       refusedLogging(invalid, "message: expected an array")},
      {"10,000 nested tags as a data packet argument", Start::Introduced,
       sends(frame(call(kCallId, "GetLote", {argument(0, array({unsignedInt(0x2011), nestedTags(10000, head(4, 0))}))}))),
       refused(invalid)},
      {"an indefinite-length message", Start::Introduced, sends(frame("\x9F" + unsignedInt(1) + unsignedInt(1) + text(module) + "\xFF")),
       refusedLogging(invalid, "message: arrays must declare their length")},
      {"an indefinite-length argument list", Start::Introduced,
       sends(frame(callWithRawArguments(kCallId, "GetLote", "\x9F" + lotArguments(all, L1, none).join() + "\xFF"))),
       refusedLogging(invalid, "argument list: arrays must declare their length")},
      {"a message declaring 2^64 - 1 items in 10 bytes", Start::Introduced, sends(frame(head(4, ~quint64(0)) + unsignedInt(3))),
       refusedLogging(invalid, "message: the array declares 18446744073709551615 items, more than the message holds")},
      {"an argument list declaring 2^40 arguments", Start::Introduced,
       sends(frame(callWithRawArguments(kCallId, "GetLote", head(4, quint64(1) << 40)))),
       refusedLogging(invalid, "argument list: the array declares 1099511627776 items, more than the message holds")},
      {"a method name declaring 4 GiB of text", Start::Introduced,
       sends(frame(head(4, 4) + unsignedInt(3) + unsignedInt(kCallId) + head(3, 0xFFFFFFFFu) + "GetLote")), refused(invalid)},
      {"a server name that is not UTF-8", Start::Fresh, sends(frame(array({unsignedInt(1), unsignedInt(1), rawText("MAV\xC3\x28")}))),
       refusedLogging(invalid, "server name: the text is not valid UTF-8")},
      {"a method name that is not UTF-8", Start::Introduced,
       sends(frame(head(4, 4) + unsignedInt(3) + unsignedInt(kCallId) + rawText("Get\xFFLote") + array({}))),
       refusedLogging(invalid, "method name: the text is not valid UTF-8")},
      {"a variant of type Error, which never travels", Start::Introduced,
       sends(frame(call(kCallId, "GetLote", {argument(0, array({unsignedInt(10), text("x")}))}))), refusedLogging(invalid, "unknown variant type 10")},
      // The order of the messages.
      {"a call before the Hello", Start::Fresh, sends(lotCall), refused("recebeu uma chamada antes da identificação da conexão")},
      {"a second Hello", Start::Introduced, sends(frame(hello(module))), refused("recebeu uma segunda identificação na mesma conexão")},
      {"a Hello of protocol version 2", Start::Fresh, sends(frame(hello(module, 2))), refused("não atende a versão 2 do protocolo")},
      {"a fault sent by the client", Start::Introduced, sends(frame(array({unsignedInt(5), unsignedInt(1), text("x")}))),
       refused("recebeu uma mensagem que só ele envia")},
      {"a call id of 0", Start::Introduced, sends(frame(getLote(0))), refused("recebeu uma chamada sem número (id 0)")},
      // Arguments of the module's methods.
      {"GetLote with an integer for the branch list", Start::Introduced,
       sends(frame(call(kCallId, "GetLote", lotArguments(variantInteger(1), L1, none)))),
       callFault("O argumento 1 de GetLote deve ser texto; recebeu inteiro.")},
      {"GetLote with a date for the lot", Start::Introduced, sends(frame(call(kCallId, "GetLote", lotArguments(all, variantDate(45000), none)))),
       callFault("O argumento 2 de GetLote deve ser texto; recebeu data.")},
      {"GetLote with an empty value for the all-lots flag", Start::Introduced,
       sends(frame(call(kCallId, "GetLote", lotArguments(all, L1, variantEmpty())))), callFault("O argumento 3 de GetLote deve ser texto; recebeu vazio.")},
      {"GetLote with 2 arguments", Start::Introduced, sends(frame(call(kCallId, "GetLote", lotArguments(all, L1, none).mid(0, 2)))),
       callFault("O método GetLote espera 3 argumentos; recebeu 2.")},
      {"GetLote without arguments", Start::Introduced, sends(frame(call(kCallId, "GetLote", {}))),
       callFault("O método GetLote espera 3 argumentos; recebeu 0.")},
      {"GetLote with 64 arguments, the most a call may pass", Start::Introduced,
       sends(frame(call(kCallId, "GetLote", QList<QByteArray>(64, emptyText)))), callFault("O método GetLote espera 3 argumentos; recebeu 64.")},
      {"a call with 65 arguments", Start::Introduced, sends(frame(call(kCallId, "GetLote", QList<QByteArray>(65, emptyText)))),
       refusedLogging(invalid, "the call passes 65 arguments, more than 64")},
      {"GetCurvaQtde with a text for the first start date", Start::Introduced,
       sends(frame(call(kCallId, "GetCurvaQtde", curveArgumentsWith(0, argument(0, variantText(QStringLiteral("01/01/2024"))))))),
       callFault("O argumento 1 de GetCurvaQtde deve ser data ou vazio; recebeu texto.")},
      {"GetCurvaQtde with a double for a completion date", Start::Introduced,
       sends(frame(call(kCallId, "GetCurvaQtde", curveArgumentsWith(8, argument(0, array({unsignedInt(5), float64(45000.5)})))))),
       callFault("O argumento 9 de GetCurvaQtde deve ser data ou vazio; recebeu número.")},
      {"GetCurvaQtde with an integer for the processing branch", Start::Introduced,
       sends(frame(call(kCallId, "GetCurvaQtde", curveArgumentsWith(9, argument(0, variantInteger(1)))))),
       callFault("O argumento 10 de GetCurvaQtde deve ser texto; recebeu inteiro.")},
      {"GetCurvaQtde with 9 arguments", Start::Introduced, sends(frame(call(kCallId, "GetCurvaQtde", curveArguments().mid(0, 9)))),
       callFault("O método GetCurvaQtde espera 10 argumentos; recebeu 9.")},
      {"GetCurvaQtde with 11 arguments", Start::Introduced, sends(frame(call(kCallId, "GetCurvaQtde", curveArguments() << emptyText))),
       callFault("O método GetCurvaQtde espera 10 argumentos; recebeu 11.")},
      {"a by-reference flag of 2", Start::Introduced,
       sends(frame(call(kCallId, "GetLote", {argument(2, all), argument(0, L1), argument(0, none)}))),
       refusedLogging(invalid, "by-reference flag must be 0 or 1")},
      {"a data packet by reference where a text variable is expected", Start::Introduced,
       sends(encodedCall({{OleVariant(DataPacket{}), true}, {OleVariant(QStringLiteral("L1")), false}, {OleVariant(QString()), false}})),
       callFault("O argumento 1 de GetLote deve ser texto; recebeu pacote de dados.")},
      {"the lot by reference, which the method hands back unchanged", Start::Introduced,
       sends(frame(call(kCallId, "GetLote", {argument(1, all), argument(1, L1), argument(0, none)}))), answered(3)},
      // Names.
      {"an unknown method", Start::Introduced, sends(frame(call(kCallId, "GetNada", {}))),
       callFault("O módulo \"MAV71400.rdmProducaoGeral\" não tem o método \"GetNada\".")},
      {"a method name of 256 characters", Start::Introduced, sends(frame(call(kCallId, QString(256, u'M'), {}))),
       callFault(QStringLiteral("O módulo \"MAV71400.rdmProducaoGeral\" não tem o método \"%1\".").arg(QString(256, u'M')))},
      {"a method name of 257 characters", Start::Introduced, sends(frame(call(kCallId, QString(257, u'M'), {}))),
       refusedLogging(invalid, "method name is longer than 256 characters")},
      {"an unknown server name", Start::Fresh, sends(frame(hello(QStringLiteral("MAV71400.rdmNada")))),
       refused("O servidor de aplicação não conhece o módulo \"MAV71400.rdmNada\".")},
      {"a server name of 256 characters", Start::Fresh, sends(frame(hello(QString(256, u'S')))),
       refused(QStringLiteral("não conhece o módulo \"%1\"").arg(QString(256, u'S')))},
      {"a server name of 257 characters", Start::Fresh, sends(frame(hello(QString(257, u'S')))),
       refusedLogging(invalid, "server name is longer than 256 characters")},
      {"a peer that sends 50,000 calls and reads none of the answers", Start::Introduced,
       [&](RowContext& c) {
         c.peer->send(frame(call(kCallId, "GetCurvaQtde", curveArguments())).repeated(50000));
         // Once the socket buffers are full the server stops: no answers piling up in its
         // memory, no more work for a peer that does not read.
         // A slow (sanitizer) build takes longer to fill them, and a curve there can take over a
         // second: wait until the count has held still for three seconds.
         const QDeadlineTimer filling(90000);
         qsizetype served = -1;
         for (int still = 0; still < 3 && !filling.hasExpired(); QThread::msleep(1000)) {
           const qsizetype now = server_->log().count(u"GetCurvaQtde");
           still = now == served ? still + 1 : 0;
           served = now;
         }
         QThread::msleep(2000);
         EXPECT_EQ(server_->log().count(u"GetCurvaQtde"), served) << "the server keeps answering calls nobody reads";
         if (kResidentSizeTellsLeaks) {
           EXPECT_LE(server_->residentBytes(), rssBaseline_ + kRssSlackBytes) << "answers nobody reads pile up in the server";
         }
         expectOthersServed();
       },
       answered(kCurveRows)},
      // Connections.
      {"2,000 connections opened and dropped, then a call", Start::ByAction,
       [&](RowContext& c) {
         const QByteArray helloFrame = frame(hello(module));
         for (int i = 0; i < 2000; ++i) {
           HostilePeer dropped(c.port);
           switch (i % 4) {
             case 0: break;
             case 1: dropped.send(header(40)); break;
             case 2: dropped.send(helloFrame.left(helloFrame.size() / 2)); break;
             case 3: dropped.send(helloFrame); break;
           }
           // Half of them reset the connection, half close it in order.
           if (i % 8 < 4)
             dropped.abort();
           else
             dropped.close();
         }
         c.peer = introducedPeer(c.port);
         if (c.peer) c.peer->send(lotCall);
       },
       answered(3)},
      {"one connection more than MaxConnections, all idle: the one idle longest makes room", Start::ByAction,
       [&](RowContext& c) {
         expectClosedPeersNoticed();
         // The check client holds one connection of the limit.
         for (int i = 0; i < kMaxConnections - 1; ++i) {
           c.companions.push_back(introducedPeer(c.port));
           ASSERT_TRUE(c.companions.back()) << "connection " << i << " within the limit";
         }
         EXPECT_EQ(lotProblem(*checkLink_), QString());
         c.peer = introducedPeer(c.port);
         ASSERT_TRUE(c.peer) << "the newcomer was not welcomed";
         c.peer->send(lotCall);
         const auto seen = c.companions.front()->observe(3000);
         EXPECT_TRUE(seen.closed && seen.messages.size() == 1 && faultOf(seen.messages.front()) &&
                     faultOf(seen.messages.front())->message.contains(u"conexão ociosa"))
             << describe(seen).toStdString();
       },
       answered(3)},
  };

  ASSERT_EQ(capSizedGetLote().size(), kFrameCap);
  warmUp();
  ASSERT_FALSE(HasFailure()) << "the server does not work before any hostile input";
  for (const Row& row : rows) {
    run(row);
    if (HasFatalFailure()) break;
  }
  std::cout << "server resident memory: " << rssBaseline_ / 1024 << " KiB after the warm-up, at most " << highestResident_ / 1024
            << " KiB after a row (" << rows.size() << " rows)\n";
}
