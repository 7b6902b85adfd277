// PacketCodec both ways. The input is decoded as a packet; it is also read as the recipe of a
// packet (kinds, texts, numbers and nulls chosen by its bytes) that is encoded and decoded, so
// that what the encoder writes is checked as well as what the decoder accepts.
#include "FuzzCheck.h"
#include "WireEquality.h"

#include "PacketCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {
void checkRoundTrip(const DataPacket& packet) {
  const QByteArray bytes = PacketCodec::encode(packet);
  QString error;
  const auto decoded = PacketCodec::decode(bytes, &error);
  if (!decoded) std::fprintf(stderr, "encoded packet does not decode: %s\n", qPrintable(error));
  FUZZ_CHECK(decoded.has_value());
  FUZZ_CHECK(!decoded->validate().has_value());
  if (!WireEquality::samePacket(packet, *decoded))
    std::fprintf(stderr, "sent:\n%s\nreceived:\n%s", qPrintable(WireEquality::describe(packet)),
                 qPrintable(WireEquality::describe(*decoded)));
  FUZZ_CHECK(WireEquality::samePacket(packet, *decoded));
  FUZZ_CHECK(PacketCodec::encode(*decoded) == bytes);
}

QString textOf(FuzzedDataProvider& in) {
  // Any code point, a byte order mark or a NUL included; never a lone surrogate, which no text
  // of the database holds.
  const std::string bytes = in.ConsumeRandomLengthString(24);
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

double numberOf(FuzzedDataProvider& in, FieldKind kind) {
  if (kind == FieldKind::Integer) return static_cast<double>(in.ConsumeIntegral<qint64>());
  double d = 0;
  const auto raw = in.ConsumeBytes<uint8_t>(sizeof d);
  if (!raw.empty()) std::memcpy(&d, raw.data(), raw.size());
  return d;
}

DataPacket packetOf(FuzzedDataProvider& in) {
  DataPacket packet;
  const int columns = in.ConsumeIntegralInRange(0, 4);
  const qsizetype rows = columns == 0 ? 0 : in.ConsumeIntegralInRange(0, 24);
  for (int c = 0; c < columns; ++c) {
    const auto kind = FieldKind(in.ConsumeIntegralInRange(1, 4));
    PacketColumn& column = packet.addColumn(QStringLiteral("F%1").arg(c), kind, in.ConsumeIntegralInRange(0, 300));
    const bool nulls = in.ConsumeBool();
    for (qsizetype r = 0; r < rows; ++r) {
      if (kind == FieldKind::String)
        column.texts.append(textOf(in));
      else
        column.numbers.push_back(numberOf(in, kind));
      if (nulls) column.nulls.push_back(in.ConsumeBool());
    }
  }
  packet.rowCount = rows;
  return packet;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  if (const auto packet = PacketCodec::decode(bytes, &error)) {
    FUZZ_CHECK(!packet->validate().has_value());
    checkRoundTrip(*packet);
  } else {
    FUZZ_CHECK(!error.isEmpty());
  }

  FuzzedDataProvider recipe(data, size);
  checkRoundTrip(packetOf(recipe));
  return 0;
}
