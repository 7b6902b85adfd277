#pragma once

#include "CborInput.h"
#include "CborOutput.h"
#include "DataPacket.h"

#include <QByteArray>

#include <optional>

// A data packet in CBOR, column by column:
//   [rowCount, [[name, kind, size, values, nulls], ...]]
// values: Float and DateTime columns a float64 little-endian typed array (tag 86), Integer
// columns a sint64 little-endian typed array (tag 79), String columns [utf8 bytes, end offsets
// as a uint32 little-endian typed array (tag 70)], or, for a column that repeats its values,
// [the distinct values' utf8 bytes, their end offsets, a uint32 index per row (tag 70)]; nulls: CBOR null, or a bitmap with one
// bit per row (least significant bit first) set where the row is null.
namespace PacketCodec {
// Large packets are encoded column by column on several threads, to the same bytes.
void write(CborOutput& out, const DataPacket& packet);
bool read(CborInput& in, DataPacket* packet);

QByteArray encode(const DataPacket& packet);
std::optional<DataPacket> decode(const QByteArray& bytes, QString* error);
}  // namespace PacketCodec
