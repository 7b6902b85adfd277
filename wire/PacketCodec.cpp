#include "PacketCodec.h"

#include <QStringDecoder>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace {
constexpr auto kFloat64LE = QCborTag(86);
constexpr auto kSint64LE = QCborTag(79);
constexpr auto kUint32LE = QCborTag(70);

bool isKnownKind(quint64 code) { return code >= quint64(FieldKind::String) && code <= quint64(FieldKind::Integer); }

void writeDoubles(QCborStreamWriter& out, const std::vector<double>& numbers) {
  out.append(kFloat64LE);
  QByteArray bytes(static_cast<qsizetype>(numbers.size() * sizeof(double)), Qt::Uninitialized);
  qToLittleEndian<double>(numbers.data(), static_cast<qsizetype>(numbers.size()), bytes.data());
  out.append(bytes);
}

void writeIntegers(QCborStreamWriter& out, const std::vector<double>& numbers) {
  out.append(kSint64LE);
  QByteArray bytes(static_cast<qsizetype>(numbers.size() * sizeof(qint64)), Qt::Uninitialized);
  char* at = bytes.data();
  for (double n : numbers) {
    // An integer column holds integers; anything else is clamped rather than left undefined.
    const qint64 v = std::isfinite(n) && std::abs(n) < 9.2e18 ? static_cast<qint64>(n) : 0;
    qToLittleEndian(v, at);
    at += sizeof(qint64);
  }
  out.append(bytes);
}

void writeTexts(QCborStreamWriter& out, const QStringList& texts) {
  QByteArray blob;
  QByteArray ends(texts.size() * qsizetype(sizeof(quint32)), Qt::Uninitialized);
  char* at = ends.data();
  for (const QString& t : texts) {
    blob += t.toUtf8();
    qToLittleEndian(static_cast<quint32>(blob.size()), at);
    at += sizeof(quint32);
  }
  out.startArray(2);
  out.append(blob);
  out.append(kUint32LE);
  out.append(ends);
  out.endArray();
}

void writeNulls(QCborStreamWriter& out, const PacketColumn& column, qsizetype rows) {
  if (column.nulls.empty()) {
    out.append(nullptr);
    return;
  }
  QByteArray bits((rows + 7) / 8, '\0');
  for (qsizetype r = 0; r < rows; ++r)
    if (column.nulls[static_cast<size_t>(r)]) bits[r / 8] = char(bits[r / 8] | (1 << (r % 8)));
  out.append(bits);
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
  } else {
    qFromLittleEndian<double>(bytes.constData(), rows, column.numbers.data());
  }
  return true;
}

bool readTexts(CborInput& in, PacketColumn& column, qsizetype rows) {
  qsizetype parts = 0;
  QByteArray blob, ends;
  if (!in.enterArray(&parts, "text column")) return false;
  if (parts != 2) return in.fail(QStringLiteral("text column %1 must hold bytes and offsets").arg(column.name));
  if (!in.readBytes(&blob, "text column bytes") || !in.readTaggedBytes(kUint32LE, &ends, "text column offsets") ||
      !in.leaveArray("text column"))
    return false;
  if (ends.size() != rows * 4)
    return in.fail(QStringLiteral("field %1 holds %2 offsets for %3 rows").arg(column.name).arg(ends.size() / 4).arg(rows));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  column.texts.reserve(rows);
  quint32 start = 0;
  for (qsizetype r = 0; r < rows; ++r) {
    const quint32 end = qFromLittleEndian<quint32>(ends.constData() + r * 4);
    if (end < start || end > static_cast<quint64>(blob.size()))
      return in.fail(QStringLiteral("field %1: text offset %2 of row %3 is out of order").arg(column.name).arg(end).arg(r));
    column.texts.append(utf8.decode(QByteArrayView(blob.constData() + start, end - start)));
    start = end;
  }
  if (start != static_cast<quint64>(blob.size()))
    return in.fail(QStringLiteral("field %1: %2 bytes of text belong to no row").arg(column.name).arg(blob.size() - start));
  if (utf8.hasError()) return in.fail(QStringLiteral("field %1 holds a text that is not valid UTF-8").arg(column.name));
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

void PacketCodec::write(QCborStreamWriter& out, const DataPacket& packet) {
  out.startArray(2);
  out.append(static_cast<quint64>(packet.rowCount));
  out.startArray(static_cast<quint64>(packet.columns.size()));
  for (const PacketColumn& column : packet.columns) {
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
    writeNulls(out, column, packet.rowCount);
    out.endArray();
  }
  out.endArray();
  out.endArray();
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
  QCborStreamWriter out(&bytes);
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
