#include "PacketCodec.h"

#include "ParallelChunks.h"

#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>

namespace {
constexpr auto kFloat64LE = QCborTag(86);
constexpr auto kSint64LE = QCborTag(79);
constexpr auto kUint32LE = QCborTag(70);

bool isKnownKind(quint64 code) { return code >= quint64(FieldKind::String) && code <= quint64(FieldKind::Integer); }

void writeDoubles(CborOutput& out, const std::vector<double>& numbers) {
  out.append(kFloat64LE);
  char* bytes = out.appendBytes(static_cast<qsizetype>(numbers.size() * sizeof(double)));
  // Qt's bulk conversions copy with memcpy, which must not see the null data of an empty column.
  if (!numbers.empty()) qToLittleEndian<double>(numbers.data(), static_cast<qsizetype>(numbers.size()), bytes);
}

void writeIntegers(CborOutput& out, const std::vector<double>& numbers) {
  out.append(kSint64LE);
  char* at = out.appendBytes(static_cast<qsizetype>(numbers.size() * sizeof(qint64)));
  constexpr double kBeyond = 9223372036854775808.0;  // 2^63, the first double past qint64
  for (double n : numbers) {
    // An integer column holds integers; anything else is clamped rather than left undefined, and
    // the clamp keeps every value of qint64 itself, its two ends included.
    const qint64 v = std::isnan(n)  ? 0
                     : n >= kBeyond ? std::numeric_limits<qint64>::max()
                     : n < -kBeyond ? std::numeric_limits<qint64>::min()
                                    : static_cast<qint64>(n);
    qToLittleEndian(v, at);
    at += sizeof(qint64);
  }
}

// The index found for a text's characters, by their address and length: open addressing over a
// table kept at most half full, so that a look-up is a multiplication and a compare or two.
class TextDataIndex {
 public:
  const quint32* find(const QString& t) const {
    if (slots_.empty()) return nullptr;
    for (size_t at = slotOf(t);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[at];
      if (!s.data) return nullptr;
      if (s.data == t.constData() && s.size == t.size()) return &s.index;
    }
  }
  void insert(const QString& t, quint32 index) {
    if ((used_ + 1) * 2 > slots_.size()) grow();
    place({t.constData(), t.size(), index});
    ++used_;
  }

 private:
  struct Slot {
    const QChar* data = nullptr;
    qsizetype size = 0;
    quint32 index = 0;
  };
  size_t slotOf(const QString& t) const { return slotOf(t.constData(), t.size()); }
  size_t slotOf(const QChar* data, qsizetype size) const {
    const quint64 key = (quint64(reinterpret_cast<quintptr>(data)) ^ (quint64(size) << 48)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(key >> 20) & (slots_.size() - 1);
  }
  void place(const Slot& slot) {
    size_t at = slotOf(slot.data, slot.size);
    while (slots_[at].data) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = slot;
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(64, old.size() * 2), Slot{});
    for (const Slot& s : old)
      if (s.data) place(s);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

// Texts as one UTF-8 run and the end offset of each. A column that repeats its values (branch
// codes, units, classes) sends each value once and an index per row instead.
void writeTexts(CborOutput& out, const QStringList& texts) {
  // A few rows gain nothing from an index, and answers of a few rows are the frequent ones.
  constexpr qsizetype kFewRows = 8;
  QHash<QString, quint32> seen;
  // The rows of a large answer mostly share their texts' data (a product's name in every branch
  // is one string): a text whose characters were met before, at the same address, has the index
  // found for them without hashing them again.
  TextDataIndex seenData;
  QStringList distinct;
  std::vector<quint32> indexes;
  if (texts.size() >= kFewRows) {
    indexes.reserve(static_cast<size_t>(texts.size()));
    const QString* previous = nullptr;
    for (const QString& t : texts) {
      if (previous && previous->constData() == t.constData() && previous->size() == t.size()) {
        indexes.push_back(indexes.back());
        previous = &t;
        continue;
      }
      previous = &t;
      if (const quint32* known = seenData.find(t)) {
        indexes.push_back(*known);
        continue;
      }
      auto it = seen.constFind(t);
      if (it == seen.constEnd()) {
        it = seen.insert(t, static_cast<quint32>(distinct.size()));
        distinct.append(t);
      }
      seenData.insert(t, *it);
      indexes.push_back(*it);
    }
  }
  const bool dictionary = !indexes.empty() && distinct.size() * 2 <= texts.size();
  const QStringList& values = dictionary ? distinct : texts;
  QByteArray blob;
  QByteArray ends(values.size() * qsizetype(sizeof(quint32)), Qt::Uninitialized);
  char* at = ends.data();
  for (const QString& t : values) {
    blob += t.toUtf8();
    qToLittleEndian(static_cast<quint32>(blob.size()), at);
    at += sizeof(quint32);
  }
  out.startArray(dictionary ? 3 : 2);
  out.appendBytes(blob);
  out.append(kUint32LE);
  out.appendBytes(ends);
  if (dictionary) {
    out.append(kUint32LE);
    char* bytes = out.appendBytes(static_cast<qsizetype>(indexes.size() * sizeof(quint32)));
    qToLittleEndian<quint32>(indexes.data(), static_cast<qsizetype>(indexes.size()), bytes);
  }
}

void writeNulls(CborOutput& out, const PacketColumn& column, qsizetype rows) {
  if (column.nulls.empty()) {
    out.appendNull();
    return;
  }
  QByteArray bits((rows + 7) / 8, '\0');
  for (qsizetype r = 0; r < rows; ++r)
    if (column.nulls[static_cast<size_t>(r)]) bits[r / 8] = char(bits[r / 8] | (1 << (r % 8)));
  out.appendBytes(bits);
}

void writeColumn(CborOutput& out, const PacketColumn& column, qsizetype rows) {
  out.startArray(5);
  out.append(column.name);
  out.append(static_cast<quint64>(column.kind));
  out.append(static_cast<quint64>(std::max(column.size, 0)));
  switch (column.kind) {
    case FieldKind::String: writeTexts(out, column.texts); break;
    case FieldKind::Integer: writeIntegers(out, column.numbers); break;
    case FieldKind::Float:
    case FieldKind::DateTime: writeDoubles(out, column.numbers); break;
  }
  writeNulls(out, column, rows);
}

bool readNumbers(CborInput& in, PacketColumn& column, qsizetype rows) {
  const bool integers = column.kind == FieldKind::Integer;
  QByteArray bytes;
  if (!in.readTaggedBytes(integers ? kSint64LE : kFloat64LE, &bytes, "column values")) return false;
  if (bytes.size() != rows * 8)
    return in.fail(QStringLiteral("field %1 holds %2 bytes of values for %3 rows").arg(column.name).arg(bytes.size()).arg(rows));
  column.numbers.resize(static_cast<size_t>(rows));
  if (integers) {
    for (qsizetype r = 0; r < rows; ++r)
      column.numbers[static_cast<size_t>(r)] = static_cast<double>(qFromLittleEndian<qint64>(bytes.constData() + r * 8));
  } else if (rows > 0) {
    qFromLittleEndian<double>(bytes.constData(), rows, column.numbers.data());
  }
  return true;
}

// The UTF-16 length of valid UTF-8: one unit per byte that starts a character, two for the four-
// byte ones. Counted eight bytes at a time, since this runs over every text of a packet.
// How many bytes of a word have their high bit set, the only bit a flag word may hold per byte.
inline int bytesFlagged(quint64 flags) { return static_cast<int>(((flags >> 7) * 0x0101010101010101ull) >> 56); }

qsizetype utf16Length(const uchar* bytes, size_t n) {
  constexpr quint64 highBits = 0x8080808080808080ull;
  qsizetype units = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    quint64 w;
    std::memcpy(&w, bytes + i, 8);
    const quint64 continuation = w & ~(w << 1) & highBits;                       // 10xxxxxx
    const quint64 fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & highBits;  // 1111xxxx
    units += 8 - bytesFlagged(continuation) + bytesFlagged(fourByteLead);
  }
  for (; i < n; ++i)
    if ((bytes[i] & 0xC0) != 0x80) units += bytes[i] >= 0xF0 ? 2 : 1;
  return units;
}

// Decodes the run once (decoding many short texts one by one costs several times more) and
// cuts it where the offsets say, counting UTF-16 units as it goes. An offset inside a character
// or bytes that are not UTF-8 are refused.
bool splitTexts(CborInput& in, const QString& field, const QByteArray& blob, const QByteArray& ends, qsizetype count,
                QStringList* out) {
  if (ends.size() != count * 4)
    return in.fail(QStringLiteral("field %1 holds %2 offsets for %3 texts").arg(field).arg(ends.size() / 4).arg(count));
  // A byte order mark that begins the run is the first row's character, not a mark to drop.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  const QString all = utf8.decode(blob);
  if (utf8.hasError()) return in.fail(QStringLiteral("field %1 holds a text that is not valid UTF-8").arg(field));
  const auto* bytes = reinterpret_cast<const uchar*>(blob.constData());
  const auto size = static_cast<quint32>(blob.size());
  out->reserve(count);
  quint32 start = 0;
  qsizetype unitStart = 0, units = 0;
  for (qsizetype i = 0; i < count; ++i) {
    const quint32 end = qFromLittleEndian<quint32>(ends.constData() + i * 4);
    if (end < start || end > size)
      return in.fail(QStringLiteral("field %1: text offset %2 of row %3 is out of order").arg(field).arg(end).arg(i));
    if (end < size && (bytes[end] & 0xC0) == 0x80)
      return in.fail(QStringLiteral("field %1: text offset %2 of row %3 cuts a character").arg(field).arg(end).arg(i));
    units += utf16Length(bytes + start, end - start);
    out->append(all.mid(unitStart, units - unitStart));
    unitStart = units;
    start = end;
  }
  if (start != size) return in.fail(QStringLiteral("field %1: %2 bytes of text belong to no row").arg(field).arg(size - start));
  return true;
}

bool readTexts(CborInput& in, PacketColumn& column, qsizetype rows) {
  qsizetype parts = 0;
  QByteArray blob, ends;
  if (!in.enterArray(&parts, "text column")) return false;
  if (parts != 2 && parts != 3)
    return in.fail(QStringLiteral("text column %1 must hold bytes, offsets and at most an index").arg(column.name));
  if (!in.readBytes(&blob, "text column bytes") || !in.readTaggedBytes(kUint32LE, &ends, "text column offsets")) return false;
  if (parts == 2) return splitTexts(in, column.name, blob, ends, rows, &column.texts) && in.leaveArray("text column");

  QByteArray indexes;
  QStringList values;
  if (!in.readTaggedBytes(kUint32LE, &indexes, "text column index") || !in.leaveArray("text column")) return false;
  if (!splitTexts(in, column.name, blob, ends, ends.size() / 4, &values)) return false;
  if (indexes.size() != rows * 4)
    return in.fail(QStringLiteral("field %1 holds %2 indexes for %3 rows").arg(column.name).arg(indexes.size() / 4).arg(rows));
  column.texts.reserve(rows);
  for (qsizetype r = 0; r < rows; ++r) {
    const quint32 index = qFromLittleEndian<quint32>(indexes.constData() + r * 4);
    if (index >= static_cast<quint32>(values.size()))
      return in.fail(
          QStringLiteral("field %1: row %2 names value %3 of %4").arg(column.name).arg(r).arg(index).arg(values.size()));
    column.texts.append(values.at(index));
  }
  return true;
}

bool readNulls(CborInput& in, PacketColumn& column, qsizetype rows) {
  if (in.isNull()) return in.skipNull("column nulls");
  QByteArray bits;
  if (!in.readBytes(&bits, "column nulls")) return false;
  if (bits.size() != (rows + 7) / 8)
    return in.fail(QStringLiteral("field %1: the null map has %2 bytes for %3 rows").arg(column.name).arg(bits.size()).arg(rows));
  column.nulls.resize(static_cast<size_t>(rows));
  for (qsizetype r = 0; r < rows; ++r) column.nulls[static_cast<size_t>(r)] = (uchar(bits[r / 8]) >> (r % 8)) & 1;
  return true;
}

bool readColumn(CborInput& in, DataPacket& packet, qsizetype rows) {
  qsizetype parts = 0;
  QString name;
  quint64 kind = 0, size = 0;
  if (!in.enterArray(&parts, "field")) return false;
  if (parts != 5) return in.fail(QStringLiteral("a field must hold name, kind, size, values and nulls"));
  if (!in.readText(&name, "field name") || !in.readUnsigned(&kind, "field kind") || !in.readUnsigned(&size, "field size"))
    return false;
  if (name.isEmpty()) return in.fail(QStringLiteral("a field has no name"));
  if (!isKnownKind(kind)) return in.fail(QStringLiteral("field %1 has the unknown kind %2").arg(name).arg(kind));
  if (size > static_cast<quint64>(std::numeric_limits<int>::max()))
    return in.fail(QStringLiteral("field %1 declares the size %2").arg(name).arg(size));
  PacketColumn& column = packet.addColumn(name, FieldKind(kind), static_cast<int>(size));
  const bool values = column.kind == FieldKind::String ? readTexts(in, column, rows) : readNumbers(in, column, rows);
  return values && readNulls(in, column, rows) && in.leaveArray("field");
}
}  // namespace

void PacketCodec::write(CborOutput& out, const DataPacket& packet) {
  out.startArray(2);
  out.append(static_cast<quint64>(packet.rowCount));
  out.startArray(static_cast<quint64>(packet.columns.size()));
  // The answers of a few rows are the frequent ones: no threads for them.
  constexpr qsizetype kRowsWorthThreads = 16384;
  if (packet.rowCount < kRowsWorthThreads || packet.columns.size() < 2) {
    for (const PacketColumn& column : packet.columns) writeColumn(out, column, packet.rowCount);
    return;
  }
  // The columns are independent: each is encoded on a thread of its own and put in order after.
  std::vector<QByteArray> encoded(packet.columns.size());
  std::vector<std::exception_ptr> failures(packet.columns.size());
  ParallelChunks::forEach(packet.columns.size(), ParallelChunks::cpusAvailable(), 1, [&](size_t first, size_t last) {
    for (size_t c = first; c < last; ++c) {
      try {
        CborOutput part(encoded[c]);
        writeColumn(part, packet.columns[c], packet.rowCount);
      } catch (...) {
        failures[c] = std::current_exception();
      }
    }
  });
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  std::vector<qsizetype> offsets(encoded.size());
  qsizetype total = 0;
  for (size_t c = 0; c < encoded.size(); ++c) {
    offsets[c] = total;
    total += encoded[c].size();
  }
  char* at = out.appendUninitialized(total);
  ParallelChunks::forEach(encoded.size(), ParallelChunks::cpusAvailable(), 1, [&](size_t first, size_t last) {
    for (size_t c = first; c < last; ++c) std::memcpy(at + offsets[c], encoded[c].constData(), size_t(encoded[c].size()));
  });
}

bool PacketCodec::read(CborInput& in, DataPacket* packet) {
  DataPacket result;
  qsizetype parts = 0, fields = 0;
  quint64 rows = 0;
  if (!in.enterArray(&parts, "data packet")) return false;
  if (parts != 2) return in.fail(QStringLiteral("a data packet must hold a row count and its fields"));
  if (!in.readUnsigned(&rows, "row count")) return false;
  // Every row takes at least one byte in every column, so the message bounds the count.
  if (rows > static_cast<quint64>(in.remainingBytes()))
    return in.fail(QStringLiteral("the data packet declares %1 rows, more than the message holds").arg(rows));
  if (!in.enterArray(&fields, "field list")) return false;
  if (fields == 0 && rows > 0) return in.fail(QStringLiteral("the data packet has rows but no fields"));
  result.rowCount = static_cast<qsizetype>(rows);
  result.columns.reserve(static_cast<size_t>(fields));
  for (qsizetype f = 0; f < fields; ++f)
    if (!readColumn(in, result, result.rowCount)) return false;
  if (!in.leaveArray("field list") || !in.leaveArray("data packet")) return false;
  if (const auto problem = result.validate()) return in.fail(*problem);
  *packet = std::move(result);
  return true;
}

QByteArray PacketCodec::encode(const DataPacket& packet) {
  QByteArray bytes;
  CborOutput out(bytes);
  write(out, packet);
  return bytes;
}

std::optional<DataPacket> PacketCodec::decode(const QByteArray& bytes, QString* error) {
  CborInput in(bytes);
  DataPacket packet;
  if (read(in, &packet) && in.finish("data packet")) return packet;
  if (error) *error = in.error();
  return std::nullopt;
}
