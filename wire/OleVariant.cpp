#include "OleVariant.h"

#include <stdexcept>

namespace {
template <typename T, typename Storage>
const T& expect(const Storage& storage, const char* wanted) {
  if (const T* v = std::get_if<T>(&storage)) return *v;
  throw std::logic_error(std::string("OleVariant does not hold ") + wanted);
}
}  // namespace

OleVariant::Type OleVariant::type() const {
  // The case numbers follow the order of the alternatives in Storage, so reordering or inserting
  // one there means changing this switch too.
  switch (value_.index()) {
    case 0: return Type::Empty;
    case 1: return Type::Null;
    case 2: return Type::Integer;
    case 3: return Type::Double;
    case 4: return Type::Date;
    case 5: return Type::Text;
    case 6: return Type::Error;
    default: return Type::DataPacket;
  }
}

qint64 OleVariant::toInteger() const { return expect<qint64>(value_, "an integer"); }
double OleVariant::toDouble() const { return expect<double>(value_, "a double"); }
TDateTime OleVariant::toDate() const { return expect<DateValue>(value_, "a date").days; }
// The reference points into this variant and ends when it is assigned to or destroyed.
const QString& OleVariant::toText() const { return expect<QString>(value_, "a text"); }
const QString& OleVariant::errorMessage() const { return expect<ErrorValue>(value_, "an error").message; }
// Dereferences the shared pointer: copies of a variant share one immutable packet, which lives as
// long as one of them holds it.
const DataPacket& OleVariant::toPacket() const { return *expect<Packet>(value_, "a data packet"); }

QString OleVariant::typeName(Type type) {
  switch (type) {
    case Type::Empty: return QStringLiteral("empty");
    case Type::Null: return QStringLiteral("null");
    case Type::Integer: return QStringLiteral("integer");
    case Type::Double: return QStringLiteral("double");
    case Type::Date: return QStringLiteral("date");
    case Type::Text: return QStringLiteral("text");
    case Type::Error: return QStringLiteral("error");
    case Type::DataPacket: return QStringLiteral("data packet");
  }
  return QStringLiteral("unknown");
}

// For packets the shared pointers are compared, not the rows: a copy equals its source, while two
// packets built separately from the same rows differ.
bool OleVariant::operator==(const OleVariant& other) const {
  if (const Packet* mine = std::get_if<Packet>(&value_)) {
    const Packet* theirs = std::get_if<Packet>(&other.value_);
    return theirs && *mine == *theirs;
  }
  // The variant compares the active alternative first, so integer 1 and double 1.0 are unequal.
  return value_ == other.value_;
}
