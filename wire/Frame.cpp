/*
 * Writes and cuts length-prefixed frames. A writer calls begin, appends the payload and calls
 * finish; a reader passes incoming bytes to feed and then calls next until it returns nothing.
 * consumed_ marks how much of buffer_ has been handed out, so taking a frame does not shift the
 * bytes behind it.
 */
#include "Frame.h"

#include <QtEndian>

QByteArray Frame::begin() { return QByteArray(kHeaderBytes, '\0'); }

// The frame must come from begin(), whose four reserved bytes are overwritten here: 14 bytes in
// all give the header 00 00 00 0A.
void Frame::finish(QByteArray& frame) {
  const auto payload = static_cast<quint32>(frame.size() - kHeaderBytes);
  qToBigEndian(payload, frame.data());
}

FrameReader::FrameReader(qsizetype maxPayloadBytes) : maxPayloadBytes_(maxPayloadBytes) {}

void FrameReader::feed(QByteArrayView bytes) {
  if (failed() || bytes.isEmpty()) return;
  compact();
  buffer_.append(bytes.data(), bytes.size());
}

std::optional<QByteArray> FrameReader::next() {
  if (failed()) return std::nullopt;
  const qsizetype available = buffer_.size() - consumed_;
  if (available < Frame::kHeaderBytes) return std::nullopt;
  const quint32 declared = qFromBigEndian<quint32>(buffer_.constData() + consumed_);
  if (declared == 0) {
    error_ = QStringLiteral("frame declares an empty payload");
    return std::nullopt;
  }
  // Tested before waiting for the payload, so an oversized frame fails as soon as its header is
  // in. consumed_ stays put, which lets pendingFrameBytes still report the declared length.
  if (static_cast<quint64>(declared) > static_cast<quint64>(maxPayloadBytes_)) {
    error_ = QStringLiteral("frame declares %1 bytes, more than the limit of %2").arg(declared).arg(maxPayloadBytes_);
    return std::nullopt;
  }
  const qsizetype length = static_cast<qsizetype>(declared);
  if (available - Frame::kHeaderBytes < length) return std::nullopt;
  QByteArray payload = buffer_.mid(consumed_ + Frame::kHeaderBytes, length);
  consumed_ += Frame::kHeaderBytes + length;
  // With nothing left over, the buffer restarts empty and compact has nothing to move.
  if (consumed_ == buffer_.size()) {
    buffer_.clear();
    consumed_ = 0;
  }
  return payload;
}

qsizetype FrameReader::pendingFrameBytes() const {
  if (buffer_.size() - consumed_ < Frame::kHeaderBytes) return 0;
  return static_cast<qsizetype>(qFromBigEndian<quint32>(buffer_.constData() + consumed_));
}

// With 100 bytes consumed and 60 left, the 60 are moved to the front; with 200 left, nothing moves
// yet.
void FrameReader::compact() {
  // Dropping consumed bytes only when they outweigh the rest keeps the cost of many small
  // frames linear.
  if (consumed_ > 0 && consumed_ >= buffer_.size() - consumed_) {
    buffer_.remove(0, consumed_);
    consumed_ = 0;
  }
}
