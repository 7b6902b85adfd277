/*
 * Walks one CBOR message item by item with a QCborStreamReader. The typed reads go through
 * expectType, which stops if an error is stored, then looks for a stream error and last for a type
 * mismatch; after that the value is taken and the reader moves to the next item. Array elements
 * have to be read in order between enterArray and leaveArray, and finish belongs after the
 * outermost item. Failures end in fail, whose false result travels back through the callers' &&
 * chains.
 */
#include "CborInput.h"

#include <QStringDecoder>

#include <limits>

// The reader is built on the member copy, not on the argument, so data_ must stay declared before
// reader_.
CborInput::CborInput(const QByteArray& data) : data_(data), reader_(data_) {}

// Returns false so that a caller can report and leave in one statement. The reason must not be
// empty, because ok() takes an empty error_ for success.
bool CborInput::fail(const QString& why) {
  if (error_.isEmpty()) error_ = why;
  return false;
}

qsizetype CborInput::remainingBytes() const { return data_.size() - static_cast<qsizetype>(reader_.currentOffset()); }

// Written after || in the callers, this makes a reader step that returned false count as a failure
// only if the reader holds an error, and copies that error into error_.
bool CborInput::checkReader(const char* what) {
  const QCborError e = reader_.lastError();
  if (e.c == QCborError::NoError) return true;
  return fail(QStringLiteral("malformed CBOR in %1: %2").arg(QLatin1StringView(what), e.toString()));
}

// The stream error is tested before the type, so that broken bytes are reported as malformed and
// not as an item of the wrong type.
bool CborInput::expectType(bool matches, const char* what, const char* wanted) {
  if (!ok()) return false;
  if (!checkReader(what)) return false;
  if (matches) return true;
  if (reader_.type() == QCborStreamReader::Invalid)
    return fail(
        QStringLiteral("%1: the message ends where %2 was expected").arg(QLatin1StringView(what), QLatin1StringView(wanted)));
  return fail(QStringLiteral("%1: expected %2").arg(QLatin1StringView(what), QLatin1StringView(wanted)));
}

bool CborInput::enterArray(qsizetype* length, const char* what) {
  if (!expectType(reader_.isArray(), what, "an array")) return false;
  if (!reader_.isLengthKnown()) return fail(QStringLiteral("%1: arrays must declare their length").arg(QLatin1StringView(what)));
  const quint64 n = reader_.length();
  // An item takes at least one byte, so with 10 bytes left a count of 11 is refused here. The
  // comparison is unsigned because a count above the qsizetype range would turn negative if it
  // were cast first.
  if (n > static_cast<quint64>(remainingBytes()))
    return fail(
        QStringLiteral("%1: the array declares %2 items, more than the message holds").arg(QLatin1StringView(what)).arg(n));
  *length = static_cast<qsizetype>(n);
  return reader_.enterContainer() || checkReader(what);
}

bool CborInput::leaveArray(const char* what) {
  if (!ok()) return false;
  // Items left unread are an error rather than skipped, so a decoder must consume the full length
  // that enterArray gave it.
  if (reader_.hasNext()) return fail(QStringLiteral("%1: the array holds more items than expected").arg(QLatin1StringView(what)));
  return reader_.leaveContainer() || checkReader(what);
}

bool CborInput::readUnsigned(quint64* value, const char* what) {
  if (!expectType(reader_.isUnsignedInteger(), what, "an unsigned integer")) return false;
  *value = reader_.toUnsignedInteger();
  return reader_.next() || checkReader(what);
}

bool CborInput::readInteger(qint64* value, const char* what) {
  if (!expectType(reader_.isInteger(), what, "an integer")) return false;
  const QCborStreamReader::Type t = reader_.type();
  // CBOR keeps the sign in the item type, so the two halves of the range are checked separately:
  // an unsigned value may reach 2^63 - 1, a negative one may go down to -2^63.
  if (t == QCborStreamReader::UnsignedInteger) {
    const quint64 u = reader_.toUnsignedInteger();
    if (u > static_cast<quint64>(std::numeric_limits<qint64>::max()))
      return fail(QStringLiteral("%1: the integer is out of range").arg(QLatin1StringView(what)));
    *value = static_cast<qint64>(u);
  } else {
    // The absolute value; it wraps to 0 for -2^64, the one CBOR value beyond it.
    const quint64 magnitude = quint64(reader_.toNegativeInteger());
    constexpr quint64 lowest = quint64(1) << 63;
    // A magnitude of 5 gives -5 and 2^63 + 1 is refused. Exactly 2^63 is mapped straight to the
    // minimum, since +2^63 does not fit in a qint64 and could not be negated.
    if (magnitude == 0 || magnitude > lowest)
      return fail(QStringLiteral("%1: the integer is out of range").arg(QLatin1StringView(what)));
    *value = magnitude == lowest ? std::numeric_limits<qint64>::min() : -static_cast<qint64>(magnitude);
  }
  return reader_.next() || checkReader(what);
}

bool CborInput::readDouble(double* value, const char* what) {
  if (!expectType(reader_.isDouble(), what, "a double")) return false;
  *value = reader_.toDouble();
  return reader_.next() || checkReader(what);
}

bool CborInput::readText(QString* value, const char* what) {
  if (!expectType(reader_.isString(), what, "a text")) return false;
  QByteArray utf8;
  // The chunks are joined first and decoded in one go, and the caller's value is written only
  // after the whole text has proved valid.
  if (!readChunks(&utf8, what)) return false;
  // Decoded here rather than by QCborStreamReader::readString, which drops a byte order mark at
  // the start of every chunk: a text keeps every character it was sent with.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // The conversion to QString is what runs the decoder, so the type must be spelled out here and
  // hasError() asked only afterwards.
  QString text = decoder.decode(utf8);
  if (decoder.hasError()) return fail(QStringLiteral("%1: the text is not valid UTF-8").arg(QLatin1StringView(what)));
  *value = std::move(text);
  return true;
}

bool CborInput::readBytes(QByteArray* value, const char* what) {
  return expectType(reader_.isByteArray(), what, "a byte string") && readChunks(value, what);
}

// Each pass grows the buffer by the announced chunk, reads into the new tail and trims it to what
// arrived. Only EndOfString ends the loop, so an empty chunk in the middle does not cut the string
// short. Reaching that end also moves the reader to the next item, which is why the string readers
// make no next() call.
bool CborInput::readChunks(QByteArray* value, const char* what) {
  // Chunk by chunk into a buffer sized once per chunk: reading a large string through
  // readByteArray() grows its buffer step by step.
  QByteArray bytes;
  for (;;) {
    const qsizetype chunk = reader_.currentStringChunkSize();
    // Both outcomes are false: checkReader reports the reader's own error if there is one,
    // otherwise the general text is stored.
    if (chunk < 0) return checkReader(what) && fail(QStringLiteral("%1: unreadable string").arg(QLatin1StringView(what)));
    if (chunk > remainingBytes())
      return fail(QStringLiteral("%1: the string declares %2 bytes, more than the message holds")
                      .arg(QLatin1StringView(what))
                      .arg(chunk));
    // Marks where this chunk starts, so that the end of the string can drop the room added for it.
    const qsizetype filled = bytes.size();
    bytes.resize(filled + chunk);
    const auto read = reader_.readStringChunk(bytes.data() + filled, chunk);
    if (read.status == QCborStreamReader::Error)
      return checkReader(what) && fail(QStringLiteral("%1: unreadable string").arg(QLatin1StringView(what)));
    if (read.status == QCborStreamReader::EndOfString) {
      bytes.resize(filled);
      break;
    }
    bytes.resize(filled + read.data);
  }
  *value = std::move(bytes);
  return true;
}

bool CborInput::readTaggedBytes(QCborTag tag, QByteArray* value, const char* what) {
  if (!expectType(reader_.isTag(), what, "a typed array")) return false;
  if (reader_.toTag() != tag)
    return fail(QStringLiteral("%1: expected a typed array of tag %2, found tag %3")
                    .arg(QLatin1StringView(what))
                    .arg(quint64(tag))
                    .arg(quint64(reader_.toTag())));
  // The tag is an item of its own in the stream; this steps from it to the byte string it
  // describes.
  if (!reader_.next()) return checkReader(what);
  return readBytes(value, what);
}

// Only peeks, so an optional value can be tested first and then either skipped with skipNull or
// read. It is false after a failure.
bool CborInput::isNull() { return ok() && reader_.isNull(); }

bool CborInput::skipNull(const char* what) {
  if (!expectType(reader_.isNull(), what, "null")) return false;
  return reader_.next() || checkReader(what);
}

bool CborInput::finish(const char* what) {
  if (!ok()) return false;
  if (!checkReader(what)) return false;
  // The offset equals the size only once the top-level item has been consumed and its arrays left.
  if (reader_.currentOffset() != data_.size())
    return fail(QStringLiteral("%1: %2 bytes follow the end of the message").arg(QLatin1StringView(what)).arg(remainingBytes()));
  return true;
}
