// FrameReader over a stream cut where the input says, compared with the same stream fed whole:
// the frames and the failure must not depend on how the bytes arrive.
#include "FuzzCheck.h"

#include "Frame.h"
#include "WireMessage.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
// Small bounds reach the limit checks with small inputs; the default bound is the one in use.
constexpr qsizetype kBounds[] = {1, 4, 16, 64, 255, 4096, Frame::kDefaultMaxBytes};
constexpr size_t kSplitBytes = 4;

struct Outcome {
  std::vector<QByteArray> payloads;
  bool failed = false;
};

void drain(FrameReader& reader, qsizetype bound, Outcome& out) {
  while (auto payload = reader.next()) {
    FUZZ_CHECK(!payload->isEmpty() && payload->size() <= bound);
    QString error;
    const auto message = Wire::decode(*payload, &error);
    FUZZ_CHECK(message.has_value() || !error.isEmpty());
    out.payloads.push_back(std::move(*payload));
  }
  // Once failed, the reader yields nothing more.
  if (reader.failed()) {
    FUZZ_CHECK(!reader.error().isEmpty());
    FUZZ_CHECK(!reader.next().has_value());
  }
  out.failed = reader.failed();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 + kSplitBytes) return 0;
  const qsizetype bound = kBounds[data[0] % std::size(kBounds)];
  const uint8_t* splits = data + 1;
  const QByteArrayView stream(reinterpret_cast<const char*>(data + 1 + kSplitBytes),
                              static_cast<qsizetype>(size - 1 - kSplitBytes));

  Outcome whole;
  FrameReader once(bound);
  once.feed(stream);
  drain(once, bound, whole);

  // A split of 0 feeds an empty read, which must change nothing; one split at least moves on.
  qsizetype sizes[kSplitBytes];
  bool moves = false;
  for (size_t i = 0; i < kSplitBytes; ++i) {
    sizes[i] = splits[i] % 64;
    moves = moves || sizes[i] > 0;
  }
  if (!moves) sizes[kSplitBytes - 1] = 1;

  Outcome pieces;
  FrameReader reader(bound);
  qsizetype at = 0;
  for (size_t turn = 0; at < stream.size(); ++turn) {
    const qsizetype chunk = std::min<qsizetype>(sizes[turn % kSplitBytes], stream.size() - at);
    reader.feed(stream.sliced(at, chunk));
    at += chunk;
    Outcome step;
    drain(reader, bound, step);
    for (auto& p : step.payloads) pieces.payloads.push_back(std::move(p));
    pieces.failed = step.failed;
  }
  FUZZ_CHECK(pieces.failed == whole.failed);
  FUZZ_CHECK(pieces.payloads == whole.payloads);

  // Whatever was not taken as a frame is a partial one, unless the stream failed.
  qsizetype taken = 0;
  for (const auto& p : whole.payloads) taken += Frame::kHeaderBytes + p.size();
  if (!whole.failed) FUZZ_CHECK(once.hasPartialFrame() == (taken < stream.size()));
  return 0;
}
