/*
 * Drives one blocking TCP connection to a server on loopback: bytes go out exactly as given, and
 * what comes back is cut into frames and decoded. One clock, restarted after each send or half
 * close, dates the server's close. Each observation has its own frame reader, so bytes already
 * read behind the message that stopped it are not seen by the next one. The introduction is built
 * on sending and observing, and is repeated on a fresh connection until the server welcomes one.
 */
#include "HostilePeer.h"

#include "Frame.h"
#include "HostileBytes.h"

#include <QDeadlineTimer>
#include <QThread>

#include <sys/socket.h>

HostilePeer::HostilePeer(quint16 port) {
  socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
  socket_.waitForConnected(5000);
  sinceLastWrite_.start();
}

HostilePeer::~HostilePeer() { socket_.abort(); }

void HostilePeer::send(const QByteArray& bytes) {
  socket_.write(bytes);
  // Without an event loop the wait itself moves the bytes. A lost connection or a wait that fails
  // within 5 s ends the loop, so a server that stops reading cannot hang the test.
  while (socket_.bytesToWrite() > 0 && socket_.state() == QAbstractSocket::ConnectedState)
    if (!socket_.waitForBytesWritten(5000)) break;
  sinceLastWrite_.restart();
}

void HostilePeer::sendByteByByte(const QByteArray& bytes) {
  for (char byte : bytes) {
    socket_.write(&byte, 1);
    socket_.flush();
  }
  // Writes nothing new: it drains what is still buffered and restarts the clock after the last
  // byte.
  send({});
}

void HostilePeer::endWriting() {
  socket_.flush();
  ::shutdown(static_cast<int>(socket_.socketDescriptor()), SHUT_WR);
  sinceLastWrite_.restart();
}

HostilePeer::Observation HostilePeer::observe(int waitMs, const std::function<bool(const Wire::Message&)>& stopAt) {
  Observation seen;
  // Any frame the server may legitimately send: its answers are bounded by its own limit.
  FrameReader reader;
  const QDeadlineTimer deadline(waitMs);
  for (;;) {
    reader.feed(socket_.readAll());
    while (std::optional<QByteArray> payload = reader.next()) {
      QString error;
      std::optional<Wire::Message> message = Wire::decode(*payload, &error);
      if (!message) {
        seen.undecodable = error;
        continue;
      }
      seen.messages.push_back(std::move(*message));
      if (stopAt && stopAt(seen.messages.back())) return seen;
    }
    if (reader.failed()) seen.undecodable = reader.error();
    // A close counts only once the buffer is empty, so frames sent just before it are still read
    // and decoded.
    if (socket_.state() != QAbstractSocket::ConnectedState && socket_.bytesAvailable() == 0) {
      seen.closed = true;
      seen.closedAfterMs = sinceLastWrite_.elapsed();
      return seen;
    }
    if (deadline.hasExpired()) return seen;
    socket_.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 100)));
  }
}

bool HostilePeer::introduce() {
  send(HostileBytes::frame(HostileBytes::hello(QStringLiteral("MAV71400.rdmProducaoGeral"))));
  const Observation seen = observe(5000, [](const Wire::Message&) { return true; });
  return seen.messages.size() == 1 && std::holds_alternative<Wire::Welcome>(seen.messages.front());
}

std::unique_ptr<HostilePeer> introducedPeer(quint16 port) {
  const QDeadlineTimer deadline(5000);
  for (;;) {
    auto peer = std::make_unique<HostilePeer>(port);
    if (peer->introduce()) return peer;
    if (deadline.hasExpired()) return nullptr;
    QThread::msleep(20);
  }
}

const Wire::Fault* faultOf(const Wire::Message& message) { return std::get_if<Wire::Fault>(&message); }
