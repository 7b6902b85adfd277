#pragma once

#include "WireMessage.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

// A raw client of the application server for bytes no link would send. It writes what it is
// told and reports what came back: the messages, whether the server closed the connection and
// how long after the peer's last write.
class HostilePeer {
 public:
  // Connects to the loopback port; false in connected() when that fails.
  explicit HostilePeer(quint16 port);
  ~HostilePeer();
  HostilePeer(const HostilePeer&) = delete;
  HostilePeer& operator=(const HostilePeer&) = delete;

  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  // Every byte handed to the kernel before it returns.
  void send(const QByteArray& bytes);
  // One write and flush per byte.
  void sendByteByByte(const QByteArray& bytes);
  // No more bytes from this side (a half close): the server reads the end of the stream.
  void endWriting();
  // Closes at once, with a reset when the server still had bytes to read.
  void abort() { socket_.abort(); }
  void close() { socket_.close(); }

  struct Observation {
    std::vector<Wire::Message> messages;
    QString undecodable;        // what was wrong with a frame the server sent, if any
    bool closed = false;        // the server closed the connection
    qint64 closedAfterMs = -1;  // since the peer's last write
  };
  // Reads until the server closes, a message satisfies stopAt, or waitMs pass.
  Observation observe(int waitMs, const std::function<bool(const Wire::Message&)>& stopAt = {});

  // Sends Hello for the production reports module and waits for Welcome; false when another
  // answer or none came (the server refused or closed).
  bool introduce();

 private:
  QTcpSocket socket_;
  QElapsedTimer sinceLastWrite_;
};

// A peer that has introduced itself, trying again for up to 5 s while the server is at its
// connection limit (connections of an earlier step may still be closing on the server); null
// when the server never welcomed it.
std::unique_ptr<HostilePeer> introducedPeer(quint16 port);

// The fault a message is, or nothing.
const Wire::Fault* faultOf(const Wire::Message& message);
