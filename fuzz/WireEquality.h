#pragma once

#include "DataPacket.h"
#include "OleVariant.h"
#include "WireMessage.h"

// Equality by content for the round-trip checks of the fuzz targets. OleVariant's own operator
// compares packets by identity and doubles by value (NaN never equals itself); a round trip must
// keep every bit, so doubles compare by their representation and packets column by column.
namespace WireEquality {
bool samePacket(const DataPacket& a, const DataPacket& b);
bool sameVariant(const OleVariant& a, const OleVariant& b);
bool sameMessage(const Wire::Message& a, const Wire::Message& b);

// The packet in a line per column, for the report of a broken round trip.
QString describe(const DataPacket& packet);
}  // namespace WireEquality
