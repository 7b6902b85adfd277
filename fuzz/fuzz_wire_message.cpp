// Wire::decode on any payload; what decodes must survive a round trip through Wire::frame bit
// for bit, and encoding it again must give the same frame.
#include "FuzzCheck.h"
#include "WireEquality.h"

#include "Frame.h"
#include "TDateTime.h"
#include "WireMessage.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {
QByteArray payloadOf(const QByteArray& frame) {
  FUZZ_CHECK(frame.size() > Frame::kHeaderBytes);
  FUZZ_CHECK(qFromBigEndian<quint32>(frame.constData()) == quint32(frame.size() - Frame::kHeaderBytes));
  return frame.mid(Frame::kHeaderBytes);
}

// What a receiver does with a date it was sent: the server reads its period arguments this way.
void readDate(const OleVariant& value) {
  if (value.type() == OleVariant::Type::Date) (void)DateTimeConv::toDate(value.toDate());
}

void readDates(const Wire::Message& message) {
  if (const auto* call = std::get_if<Wire::Call>(&message))
    for (const auto& a : call->arguments) readDate(a.value);
  if (const auto* reply = std::get_if<Wire::Reply>(&message)) {
    readDate(reply->result);
    for (const auto& o : reply->byRef) readDate(o.value);
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  const auto message = Wire::decode(payload, &error);
  if (!message) {
    FUZZ_CHECK(!error.isEmpty());
    return 0;
  }
  readDates(*message);

  const QByteArray frame = Wire::frame(*message);
  QString again;
  const auto decoded = Wire::decode(payloadOf(frame), &again);
  if (!decoded) std::fprintf(stderr, "re-encoded message does not decode: %s\n", qPrintable(again));
  FUZZ_CHECK(decoded.has_value());
  FUZZ_CHECK(WireEquality::sameMessage(*message, *decoded));
  FUZZ_CHECK(Wire::frame(*decoded) == frame);
  return 0;
}
