// The link reads and writes a plain connection's descriptor itself while the socket holds
// nothing: an answer that comes over many reads is put together whole, and one cut short by the
// server's close fails its call as a dropped link, after which the next call connects again.
#include "ENetError.h"
#include "ScriptedServer.h"
#include "ServerTestSupport.h"

#include <gtest/gtest.h>

namespace {
const QString kModule = QStringLiteral("MAV71400.rdmProducaoGeral");

// Welcomes the Hello; answers each call with a text naming its id and hands "devolvido" back in
// its first argument, passed by reference.
std::optional<Wire::Message> answering(const Wire::Message& m) {
  if (std::holds_alternative<Wire::Hello>(m)) return Wire::Welcome{Wire::kProtocolVersion, kModule};
  if (const auto* call = std::get_if<Wire::Call>(&m)) {
    Wire::Reply reply;
    reply.id = call->id;
    // Long enough that a split answer takes many pieces.
    reply.result = OleVariant(QStringLiteral("resposta %1 ").arg(call->id) + QString(200, u'x'));
    reply.byRef.push_back({0, OleVariant(QStringLiteral("devolvido"))});
    return reply;
  }
  return std::nullopt;
}

OleVariant callOnce(TNetConnection& link, QString& list) {
  return link.AppServer().call(QStringLiteral("GetLote"), {NetArg::ref(list)});
}

QString droppedMessage(TNetConnection& link) {
  QString list = QStringLiteral("A");
  try {
    callOnce(link, list);
  } catch (const ENetError& e) {
    return e.userText();
  }
  return QStringLiteral("(no failure)");
}
}  // namespace

TEST(LinkRead, AnAnswerThatComesOverManyReadsIsPutTogetherWhole) {
  // Pieces of 3 bytes: the length before the frame is split too, as is the Welcome.
  ScriptedServer slow(&answering, {.pieceBytes = 3, .pauseMs = 1});
  auto link = linkTo(slow.port(), 10000);
  for (int call = 1; call <= 3; ++call) {
    QString list = QStringLiteral("A");
    const OleVariant answer = callOnce(*link, list);
    EXPECT_EQ(answer.toText(), QStringLiteral("resposta %1 ").arg(call) + QString(200, u'x'));
    EXPECT_EQ(list, QStringLiteral("devolvido"));
  }
  EXPECT_EQ(slow.served(), 1);
}

TEST(LinkRead, AnAnswerCutShortByTheServersCloseFailsItsCallAndTheNextCallConnectsAgain) {
  ScriptedServer cutting(&answering, {.cutAfterBytes = 10});
  auto link = linkTo(cutting.port(), 10000);
  const QString dropped =
      QStringLiteral("A conexão com o servidor de aplicação 127.0.0.1:%1 foi encerrada durante GetLote.").arg(cutting.port());
  EXPECT_EQ(droppedMessage(*link), dropped);
  EXPECT_FALSE(link->Connected());
  EXPECT_EQ(droppedMessage(*link), dropped);
  EXPECT_EQ(cutting.served(), 2);
}
