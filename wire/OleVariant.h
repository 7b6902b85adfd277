#pragma once

#include "DataPacket.h"
#include "TDateTime.h"

#include <QString>

#include <memory>
#include <variant>

// The value of an argument or an answer on the application server link. The type codes are
// those of OLE Automation variants, so that a date is code 7 and a text code 8 on the wire as
// well; a data packet travels as code 0x2011, the byte array in which the platform ships packets.
// Error is never sent as a value: the link turns an error reply into it for the caller.
class OleVariant {
 public:
  enum class Type : quint16 {
    Empty = 0,
    Null = 1,
    Integer = 3,
    Double = 5,
    Date = 7,
    Text = 8,
    Error = 10,
    DataPacket = 0x2011,
  };

  OleVariant() = default;
  OleVariant(int value) : value_(static_cast<qint64>(value)) {}
  OleVariant(qint64 value) : value_(value) {}
  OleVariant(double value) : value_(value) {}
  OleVariant(const QString& text) : value_(text) {}
  OleVariant(const char* text) = delete;  // say QStringLiteral: the encoding of a char* is a guess
  OleVariant(DataPacket packet) : value_(std::make_shared<const DataPacket>(std::move(packet))) {}

  static OleVariant null() { return OleVariant(NullValue{}); }
  static OleVariant date(TDateTime value) { return OleVariant(DateValue{value}); }
  static OleVariant error(const QString& message) { return OleVariant(ErrorValue{message}); }

  Type type() const;
  bool isEmpty() const { return type() == Type::Empty; }
  bool isNull() const { return type() == Type::Null; }
  bool isText() const { return type() == Type::Text; }
  bool isError() const { return type() == Type::Error; }
  bool isPacket() const { return type() == Type::DataPacket; }

  // Each accessor requires its own type (check type() first); a wrong one is a programming
  // error and throws std::logic_error.
  qint64 toInteger() const;
  double toDouble() const;
  TDateTime toDate() const;
  const QString& toText() const;
  const QString& errorMessage() const;
  const DataPacket& toPacket() const;

  static QString typeName(Type type);
  QString typeName() const { return typeName(type()); }

  // Values compare equal when type and content match; packets compare by identity of content.
  bool operator==(const OleVariant& other) const;

 private:
  struct NullValue {
    bool operator==(const NullValue&) const = default;
  };
  struct DateValue {
    TDateTime days;
    bool operator==(const DateValue&) const = default;
  };
  struct ErrorValue {
    QString message;
    bool operator==(const ErrorValue&) const = default;
  };
  using Packet = std::shared_ptr<const DataPacket>;
  using Storage = std::variant<std::monostate, NullValue, qint64, double, DateValue, QString, ErrorValue, Packet>;

  explicit OleVariant(NullValue value) : value_(value) {}
  explicit OleVariant(DateValue value) : value_(value) {}
  explicit OleVariant(ErrorValue value) : value_(std::move(value)) {}

  Storage value_;
};
