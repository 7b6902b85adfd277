/*
 * Runs a small server on its own thread for tests of a client. The constructor picks a free
 * loopback port and starts the thread, which serves one connection at a time: bytes go through a
 * FrameReader, each decoded message goes to the answer function, and the reply is written as the
 * Writing says. The destructor raises the stop flag and joins.
 */
#include "ScriptedServer.h"

#include "Frame.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <chrono>
#include <memory>

namespace {
// Writes the frame as the writing says; false once the connection is to close.
bool writeScripted(QTcpSocket& peer, const QByteArray& frame, const ScriptedServer::Writing& writing, bool mayCut) {
  const bool cut = mayCut && writing.cutAfterBytes >= 0;
  // A frame of 64 bytes with cutAfterBytes 10 sends 10; a cut beyond the frame's end sends it
  // whole, and the connection still closes.
  const qsizetype total = cut ? std::min(writing.cutAfterBytes, frame.size()) : frame.size();
  const qsizetype piece = writing.pieceBytes > 0 ? writing.pieceBytes : total;
  for (qsizetype at = 0; at < total; at += piece) {
    if (at > 0 && writing.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(writing.pauseMs));
    peer.write(frame.constData() + at, std::min(piece, total - at));
    peer.waitForBytesWritten(2000);
  }
  return !cut;
}
}  // namespace

ScriptedServer::ScriptedServer(Answer answer, Writing writing) : answer_(std::move(answer)), writing_(writing) {
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  port_ = probe.serverPort();
  probe.close();
  // port_ is set before the thread starts, so both threads read it without a lock.
  thread_ = std::thread([this] {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, port_)) return;
    ready_ = true;
    QElapsedTimer clock;
    clock.start();
    while (!stop_ && clock.elapsed() < 60000) {
      if (!server.waitForNewConnection(50)) continue;
      std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
      ++served_;
      FrameReader reader;
      for (bool open = true; open && !stop_ && peer->waitForReadyRead(2000);) {
        reader.feed(peer->readAll());
        while (const std::optional<QByteArray> payload = reader.next()) {
          const std::optional<Wire::Message> message = Wire::decode(*payload, nullptr);
          const std::optional<Wire::Message> reply = message ? answer_(*message) : std::nullopt;
          // The Welcome is exempt from the cut, so the cut falls on a later answer.
          if (!reply || !writeScripted(*peer, Wire::frame(*reply), writing_, !std::holds_alternative<Wire::Welcome>(*reply))) {
            open = false;
            break;
          }
        }
      }
      peer->disconnectFromHost();
    }
  });
  // Waits at most 200 x 10 ms for the thread to listen.
  for (int i = 0; i < 200 && !ready_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

ScriptedServer::~ScriptedServer() {
  stop_ = true;
  thread_.join();
}
