#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Frames on the link: a 4-byte big-endian payload length, then the payload (one CBOR message).
namespace Frame {
constexpr qsizetype kHeaderBytes = 4;
constexpr qsizetype kDefaultMaxBytes = 64 * 1024 * 1024;

// Starts a frame whose payload the caller appends; finish() writes the length once it is known,
// so a large packet is serialised once, straight into the outgoing buffer.
QByteArray begin();
void finish(QByteArray& frame);
}  // namespace Frame

// Cuts a byte stream into frame payloads. Bytes may arrive in any split: several frames in one
// read, or one frame spread over many. The declared length is checked against the bound before
// anything is allocated for it; a violation makes the reader fail for good, since the stream
// can no longer be resynchronised.
class FrameReader {
 public:
  explicit FrameReader(qsizetype maxPayloadBytes = Frame::kDefaultMaxBytes);

  void feed(QByteArrayView bytes);

  // The next complete payload, or nothing until more bytes arrive (or after a failure).
  std::optional<QByteArray> next();

  bool failed() const { return !error_.isEmpty(); }
  const QString& error() const { return error_; }
  // Bytes of a frame that has begun but not yet arrived in full.
  bool hasPartialFrame() const { return buffer_.size() > consumed_; }
  // The payload bytes the frame that has begun declares, once its header has come (also the one
  // that made the reader fail); else 0.
  qsizetype pendingFrameBytes() const;
  // A new bound for the frames still to come (a server allows bigger ones once a peer is known).
  void setMaxPayloadBytes(qsizetype bytes) { maxPayloadBytes_ = bytes; }

 private:
  void compact();

  qsizetype maxPayloadBytes_;
  QByteArray buffer_;
  qsizetype consumed_ = 0;
  QString error_;
};
