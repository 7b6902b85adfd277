/*
 * Encodes CBOR items by appending them to a byte array that the caller owns and must keep alive.
 * Integers, tags, strings and arrays begin with head, and string contents follow it directly. The
 * caller has to append as many items as startArray declared.
 */
#include "CborOutput.h"

#include <QtEndian>

#include <bit>
#include <cstring>

// The top three bits of the first byte hold the major type. The low five hold a value below 24, or
// 24 to 27 to announce 1, 2, 4 or 8 further bytes: head(3, 500) writes 0x79 0x01 0xF4.
void CborOutput::head(quint8 major, quint64 value) {
  char buffer[9];
  const auto lead = static_cast<char>(major << 5);
  qsizetype length = 1;
  if (value < 24) {
    buffer[0] = static_cast<char>(lead | static_cast<char>(value));
  } else if (value <= 0xFF) {
    buffer[0] = static_cast<char>(lead | 24);
    buffer[1] = static_cast<char>(value);
    length = 2;
  } else if (value <= 0xFFFF) {
    buffer[0] = static_cast<char>(lead | 25);
    qToBigEndian(static_cast<quint16>(value), buffer + 1);
    length = 3;
  } else if (value <= 0xFFFFFFFFull) {
    buffer[0] = static_cast<char>(lead | 26);
    qToBigEndian(static_cast<quint32>(value), buffer + 1);
    length = 5;
  } else {
    buffer[0] = static_cast<char>(lead | 27);
    qToBigEndian(value, buffer + 1);
    length = 9;
  }
  bytes_.append(buffer, length);
}

// Inverting the bits of a two's complement n yields -1 - n, so -500 becomes 499 and is written as
// 0x39 0x01 0xF3.
void CborOutput::append(qint64 value) {
  // A negative integer n is major type 1 with the value -1 - n, which never overflows.
  if (value >= 0)
    head(0, static_cast<quint64>(value));
  else
    head(1, ~static_cast<quint64>(value));
}

void CborOutput::append(double value) {
  char buffer[9];
  buffer[0] = char(0xFB);
  qToBigEndian(std::bit_cast<quint64>(value), buffer + 1);
  bytes_.append(buffer, 9);
}

void CborOutput::append(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  head(3, static_cast<quint64>(utf8.size()));
  bytes_.append(utf8);
}

void CborOutput::appendBytes(QByteArrayView bytes) {
  head(2, static_cast<quint64>(bytes.size()));
  bytes_.append(bytes.data(), bytes.size());
}

char* CborOutput::appendBytes(qsizetype size) {
  head(2, static_cast<quint64>(size));
  return appendUninitialized(size);
}

char* CborOutput::appendUninitialized(qsizetype size) {
  // The old size is noted before the resize and data() is asked after it, since growing may move
  // the buffer.
  const qsizetype at = bytes_.size();
  bytes_.resize(at + size);
  return bytes_.data() + at;
}
