/*
 * Decides whether two decoded values carry the same content, and prints a packet when they do not.
 * sameMessage compares the plain fields of a message and passes its values to sameVariant, which
 * passes packets on to samePacket. Types and sizes are compared before elements at each level, so
 * the loops can index both sides by one counter.
 */
#include "WireEquality.h"

#include <cstring>

namespace {
// Stricter than == for zeros and looser for NaN: 0.0 and -0.0 differ, while two NaNs with the same
// bits are equal.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!sameBits(a[i], b[i])) return false;
  return true;
}

// A column without nulls may travel as an empty map or as a map of all false: both mean the same.
bool sameNulls(const PacketColumn& a, const PacketColumn& b, qsizetype rows) {
  // One row count serves both columns, as samePacket has already found the counts equal.
  for (qsizetype r = 0; r < rows; ++r)
    if (a.isNull(r) != b.isNull(r)) return false;
  return true;
}
}  // namespace

bool WireEquality::samePacket(const DataPacket& a, const DataPacket& b) {
  if (a.rowCount != b.rowCount || a.columns.size() != b.columns.size()) return false;
  for (size_t i = 0; i < a.columns.size(); ++i) {
    const PacketColumn& x = a.columns[i];
    const PacketColumn& y = b.columns[i];
    if (x.name != y.name || x.kind != y.kind || x.size != y.size || !sameNulls(x, y, a.rowCount)) return false;
    // Only the store that belongs to the kind is compared, but in full: what lies under a null row
    // must match as well.
    if (x.kind == FieldKind::String ? x.texts != y.texts : !sameNumbers(x.numbers, y.numbers)) return false;
  }
  return true;
}

bool WireEquality::sameVariant(const OleVariant& a, const OleVariant& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case OleVariant::Type::Double: return sameBits(a.toDouble(), b.toDouble());
    case OleVariant::Type::Date: return sameBits(a.toDate(), b.toDate());
    case OleVariant::Type::DataPacket: return samePacket(a.toPacket(), b.toPacket());
    default: return a == b;
  }
}

bool WireEquality::sameMessage(const Wire::Message& a, const Wire::Message& b) {
  // With equal indexes, each std::get on b below names the alternative it holds and cannot throw.
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<Wire::Hello>(&a)) {
    const auto& y = std::get<Wire::Hello>(b);
    return x->version == y.version && x->serverName == y.serverName && x->credential == y.credential;
  }
  if (const auto* x = std::get_if<Wire::Welcome>(&a)) {
    const auto& y = std::get<Wire::Welcome>(b);
    return x->version == y.version && x->serverName == y.serverName;
  }
  if (const auto* x = std::get_if<Wire::Call>(&a)) {
    const auto& y = std::get<Wire::Call>(b);
    if (x->id != y.id || x->method != y.method || x->arguments.size() != y.arguments.size()) return false;
    for (size_t i = 0; i < x->arguments.size(); ++i)
      if (x->arguments[i].byRef != y.arguments[i].byRef || !sameVariant(x->arguments[i].value, y.arguments[i].value))
        return false;
    return true;
  }
  if (const auto* x = std::get_if<Wire::Reply>(&a)) {
    const auto& y = std::get<Wire::Reply>(b);
    if (x->id != y.id || !sameVariant(x->result, y.result) || x->byRef.size() != y.byRef.size()) return false;
    for (size_t i = 0; i < x->byRef.size(); ++i)
      if (x->byRef[i].index != y.byRef[i].index || !sameVariant(x->byRef[i].value, y.byRef[i].value)) return false;
    return true;
  }
  // Fault is what remains after the four tests above. A further alternative in Wire::Message needs
  // its own branch before this, or std::get throws here.
  const auto& x = std::get<Wire::Fault>(a);
  const auto& y = std::get<Wire::Fault>(b);
  return x.id == y.id && x.message == y.message;
}

QString WireEquality::describe(const DataPacket& packet) {
  QString out = QStringLiteral("%1 rows\n").arg(packet.rowCount);
  for (const PacketColumn& c : packet.columns) {
    out += QStringLiteral("  %1 kind %2 size %3:").arg(c.name).arg(int(c.kind)).arg(c.size);
    for (qsizetype r = 0; r < packet.rowCount; ++r) {
      // A null row prints NULL followed by the value stored under it, since samePacket compares
      // that too.
      out += c.isNull(r) ? QStringLiteral(" NULL") : QString();
      // Percent-encoding makes invisible characters readable: a NUL shows as %00 and "é" as
      // %C3%A9. Seventeen digits tell any two different finite doubles apart. A row beyond the
      // stored values prints as empty text or 0 instead of reading past the end.
      if (c.kind == FieldKind::String)
        out += QStringLiteral(" \"%1\"").arg(QString::fromLatin1(c.texts.value(r).toUtf8().toPercentEncoding()));
      else
        out += QStringLiteral(" %1").arg(static_cast<size_t>(r) < c.numbers.size() ? c.numbers[static_cast<size_t>(r)] : 0.0, 0,
                                         'g', 17);
    }
    out += u'\n';
  }
  return out;
}
