#pragma once

#include "OleVariant.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

// The messages of the application server link (docs/protocol.md). Each travels as one frame
// holding one CBOR array whose first item is the message kind.
namespace Wire {

constexpr quint64 kProtocolVersion = 1;

// Bounds a peer cannot exceed, whatever the frame size allows.
constexpr qsizetype kMaxNameChars = 256;
constexpr qsizetype kMaxArguments = 64;
constexpr qsizetype kMaxCredentialBytes = 1024;

enum class MessageKind : quint64 { Hello = 1, Welcome = 2, Call = 3, Reply = 4, Fault = 5 };

// Client to server, first message: which remote data module this connection talks to, and the
// installation's secret when it has one (a byte string, the Hello's fourth item).
struct Hello {
  quint64 version = kProtocolVersion;
  QString serverName;
  QByteArray credential;
};

// Server to client: the module was found and the connection is ready for calls.
struct Welcome {
  quint64 version = kProtocolVersion;
  QString serverName;
};

struct Argument {
  OleVariant value;
  bool byRef = false;
};

// A late-bound method call: by name, with positional arguments only.
struct Call {
  quint64 id = 0;
  QString method;
  std::vector<Argument> arguments;
};

// The answer, with the final value of every argument the call passed by reference.
struct Reply {
  struct Output {
    quint64 index = 0;
    OleVariant value;
  };
  quint64 id = 0;
  OleVariant result;
  std::vector<Output> byRef;
};

// Why a server turned a connection or a call away when another server may take it: the
// Fault's optional fourth item. A link with more than one server address tries the next one.
enum class Refusal : quint64 {
  None = 0,          // an ordinary fault: not sent as an item
  ShuttingDown = 1,  // the server is stopping; the call never ran
  Full = 2,          // the server is at its connection limit
};

// A failed handshake (id 0) or call: the message is meant for the user, in Portuguese.
struct Fault {
  quint64 id = 0;
  QString message;
  Refusal refusal = Refusal::None;
};

using Message = std::variant<Hello, Welcome, Call, Reply, Fault>;

// The whole frame, length prefix included. An Error value cannot be encoded (it is not a wire
// value): encoding throws std::invalid_argument, as does an invalid data packet.
QByteArray frame(const Message& message);

// Decodes one frame payload; on failure the error names what was wrong.
std::optional<Message> decode(const QByteArray& payload, QString* error);

// The kind of a payload from its first bytes, without decoding the rest: nothing when the
// payload does not begin like a message.
std::optional<quint64> peekKind(const QByteArray& payload);

QString kindName(const Message& message);

}  // namespace Wire
