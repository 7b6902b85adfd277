/*
 * Feeds a byte stream to a reader in pieces and checks which payloads come out. A frame is a
 * four-byte big-endian length followed by its payload. Bytes go in through feed, then next is
 * called until it yields nothing, and failed tells a broken stream from one that is merely waiting
 * for more bytes.
 */
#include "Frame.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace {
QByteArray frameOf(const QByteArray& payload) {
  QByteArray frame = Frame::begin();
  frame += payload;
  Frame::finish(frame);
  return frame;
}

// One feed can complete several frames, so next is asked until it has none left.
std::vector<QByteArray> drain(FrameReader& reader) {
  std::vector<QByteArray> out;
  while (auto p = reader.next()) out.push_back(*p);
  return out;
}
}  // namespace

TEST(FrameReader, ReassemblesFramesWhateverTheSplitOfTheStream) {
  const std::vector<QByteArray> payloads{"a", QByteArray(70000, 'x'), "tail", "z"};
  QByteArray stream;
  for (const auto& p : payloads) stream += frameOf(p);
  // Several frames in one read, a frame spread over many reads, one byte at a time.
  for (const qsizetype chunk : {stream.size(), qsizetype(1), qsizetype(3), qsizetype(4096)}) {
    FrameReader reader(1 << 20);
    std::vector<QByteArray> got;
    for (qsizetype at = 0; at < stream.size(); at += chunk) {
      reader.feed(QByteArrayView(stream).sliced(at, std::min(chunk, stream.size() - at)));
      for (auto& p : drain(reader)) got.push_back(p);
    }
    EXPECT_EQ(got, payloads) << "chunk " << chunk;
    EXPECT_FALSE(reader.failed());
    EXPECT_FALSE(reader.hasPartialFrame());
  }
}

TEST(FrameReader, RefusesADeclaredLengthOverTheLimitBeforeItsBytesArrive) {
  FrameReader reader(1024);
  char header[4];
  // The header declares almost 4 GiB against a limit of 1024, so four bytes are enough to refuse
  // it.
  qToBigEndian<quint32>(0xFFFFFFF0u, header);
  reader.feed(QByteArrayView(header, 4));
  EXPECT_FALSE(reader.next());
  ASSERT_TRUE(reader.failed());
  EXPECT_NE(reader.error().indexOf(u"limit"), -1) << reader.error().toStdString();
  // A failed stream stays failed: nothing after the violation is trusted.
  reader.feed(frameOf("ok"));
  EXPECT_FALSE(reader.next());
}

TEST(FrameReader, AcceptsAFrameOfExactlyTheLimitAndRefusesAnEmptyOne) {
  FrameReader reader(8);
  reader.feed(frameOf("12345678"));
  EXPECT_EQ(reader.next(), QByteArray("12345678"));
  // Four zero bytes declare a payload of length 0.
  reader.feed(QByteArray(4, '\0'));
  EXPECT_FALSE(reader.next());
  EXPECT_TRUE(reader.failed());
}
