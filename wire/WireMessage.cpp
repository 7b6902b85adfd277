/*
 * Turns a Wire::Message into one framed CBOR array and back. On the way out, frame() visits the
 * message with Encoder, which announces each array's size before its items and hands values to
 * writeVariant(). On the way in, decode() reads the kind, and readBody() takes the remaining items
 * in the same order, through readVariant() for values. A failed read stops the chain at once, and
 * its reason stays in the CborInput until decode() copies it out. Writer and reader mirror each
 * other, so a change to item order or count must be made in both.
 */
#include "WireMessage.h"

#include "CborInput.h"
#include "CborOutput.h"
#include "Frame.h"
#include "PacketCodec.h"

#include <stdexcept>

namespace {
using Type = OleVariant::Type;

// Writes [type code] or [type code, value]. The code is the enumerator's own number, which
// readVariant() switches on, so renumbering OleVariant::Type changes the wire format.
void writeVariant(CborOutput& out, const OleVariant& v) {
  const Type type = v.type();
  const bool hasPayload = type != Type::Empty && type != Type::Null;
  out.startArray(hasPayload ? 2 : 1);
  out.append(static_cast<quint64>(type));
  switch (type) {
    case Type::Empty:
    case Type::Null: break;
    case Type::Integer: out.append(v.toInteger()); break;
    case Type::Double: out.append(v.toDouble()); break;
    // Read back as a double, just like Type::Double; the type code alone tells the two apart.
    case Type::Date: out.append(v.toDate()); break;
    case Type::Text: out.append(v.toText()); break;
    case Type::DataPacket:
      // Checked before any of the packet is written. The throw leaves through frame(), whose
      // half-built buffer is dropped with it.
      if (const auto problem = v.toPacket().validate())
        throw std::invalid_argument("invalid data packet: " + problem->toStdString());
      PacketCodec::write(out, v.toPacket());
      break;
    case Type::Error: throw std::invalid_argument("an error value cannot travel on the wire");
  }
}

// Reads what writeVariant() wrote. *v may already hold the new value when closing the array fails,
// so use it only after true.
bool readVariant(CborInput& in, OleVariant* v) {
  qsizetype parts = 0;
  quint64 code = 0;
  if (!in.enterArray(&parts, "variant")) return false;
  if (parts < 1 || parts > 2) return in.fail(QStringLiteral("a variant holds a type code and at most one value"));
  if (!in.readUnsigned(&code, "variant type")) return false;
  const bool hasPayload = parts == 2;
  // Compares the item count with what the type calls for. An Integer sent as a one-item array has
  // hasPayload false against wanted true and fails with "needs a value"; a Null sent with two
  // items fails the other way.
  auto needPayload = [&](bool wanted) {
    if (hasPayload == wanted) return true;
    return in.fail(wanted ? QStringLiteral("a variant of type %1 needs a value").arg(code)
                          : QStringLiteral("a variant of type %1 takes no value").arg(code));
  };
  switch (code) {
    case quint64(Type::Empty):
      if (!needPayload(false)) return false;
      *v = OleVariant();
      break;
    case quint64(Type::Null):
      if (!needPayload(false)) return false;
      *v = OleVariant::null();
      break;
    case quint64(Type::Integer): {
      qint64 n = 0;
      if (!needPayload(true) || !in.readInteger(&n, "integer variant")) return false;
      *v = OleVariant(n);
      break;
    }
    case quint64(Type::Double):
    case quint64(Type::Date): {
      double d = 0;
      if (!needPayload(true) || !in.readDouble(&d, code == quint64(Type::Date) ? "date variant" : "double variant")) return false;
      *v = code == quint64(Type::Date) ? OleVariant::date(d) : OleVariant(d);
      break;
    }
    case quint64(Type::Text): {
      QString text;
      if (!needPayload(true) || !in.readText(&text, "text variant")) return false;
      *v = OleVariant(text);
      break;
    }
    case quint64(Type::DataPacket): {
      DataPacket packet;
      if (!needPayload(true) || !PacketCodec::read(in, &packet)) return false;
      *v = OleVariant(std::move(packet));
      break;
    }
    // The code of Type::Error ends up here too, as writeVariant() refuses to send one.
    default: return in.fail(QStringLiteral("unknown variant type %1").arg(code));
  }
  return in.leaveArray("variant");
}

// The limit counts QString's UTF-16 units, not bytes: 256 pass, 257 fail, and a character outside
// the basic plane counts as two.
bool readName(CborInput& in, QString* name, const char* what) {
  if (!in.readText(name, what)) return false;
  if (name->size() > Wire::kMaxNameChars)
    return in.fail(QStringLiteral("%1 is longer than %2 characters").arg(QLatin1StringView(what)).arg(Wire::kMaxNameChars));
  return true;
}

// Flags travel as the unsigned numbers 0 and 1, the form Encoder gives byRef, not as CBOR
// booleans.
bool readBool(CborInput& in, bool* value, const char* what) {
  quint64 n = 0;
  if (!in.readUnsigned(&n, what)) return false;
  if (n > 1) return in.fail(QStringLiteral("%1 must be 0 or 1").arg(QLatin1StringView(what)));
  *value = n == 1;
  return true;
}

// One overload per alternative of Message, chosen by std::visit; a new alternative without one
// does not compile. The size given to startArray must equal the items appended after it, the kind
// included.
struct Encoder {
  CborOutput& out;

  void operator()(const Wire::Hello& m) {
    // Without a credential the Hello keeps the three items of a client that has none.
    out.startArray(m.credential.isEmpty() ? 3 : 4);
    out.append(quint64(Wire::MessageKind::Hello));
    out.append(m.version);
    out.append(m.serverName);
    if (!m.credential.isEmpty()) out.appendBytes(m.credential);
  }
  void operator()(const Wire::Welcome& m) {
    out.startArray(3);
    out.append(quint64(Wire::MessageKind::Welcome));
    out.append(m.version);
    out.append(m.serverName);
  }
  void operator()(const Wire::Call& m) {
    out.startArray(4);
    out.append(quint64(Wire::MessageKind::Call));
    out.append(m.id);
    out.append(m.method);
    out.startArray(m.arguments.size());
    for (const auto& a : m.arguments) {
      out.startArray(2);
      out.append(quint64(a.byRef ? 1 : 0));
      writeVariant(out, a.value);
    }
  }
  void operator()(const Wire::Reply& m) {
    out.startArray(4);
    out.append(quint64(Wire::MessageKind::Reply));
    out.append(m.id);
    writeVariant(out, m.result);
    out.startArray(m.byRef.size());
    for (const auto& o : m.byRef) {
      out.startArray(2);
      out.append(o.index);
      writeVariant(out, o.value);
    }
  }
  void operator()(const Wire::Fault& m) {
    // An ordinary fault goes out with three items. None is never sent as a number, and readBody()
    // refuses a 0 in that place.
    const bool refusal = m.refusal != Wire::Refusal::None;
    out.startArray(refusal ? 4 : 3);
    out.append(quint64(Wire::MessageKind::Fault));
    out.append(m.id);
    out.append(m.message);
    if (refusal) out.append(quint64(m.refusal));
  }
};

// Reads what follows the kind, which decode() has already consumed but which still counts in
// parts: a Call's 4 are kind, id, method and argument list. *message is assigned only once the
// whole body has been read.
bool readBody(CborInput& in, Wire::MessageKind kind, qsizetype parts, Wire::Message* message) {
  auto needParts = [&](qsizetype n) {
    return parts == n || in.fail(QStringLiteral("message of kind %1 must hold %2 items").arg(quint64(kind)).arg(n));
  };
  switch (kind) {
    case Wire::MessageKind::Hello: {
      Wire::Hello hello;
      if (parts != 3 && parts != 4) return in.fail(QStringLiteral("message of kind 1 must hold 3 or 4 items"));
      if (!in.readUnsigned(&hello.version, "protocol version") || !readName(in, &hello.serverName, "server name")) return false;
      if (parts == 4 && !in.readBytes(&hello.credential, "credential")) return false;
      // With three items the credential is still empty and passes; an absent credential and an
      // empty one look the same to the caller.
      if (hello.credential.size() > Wire::kMaxCredentialBytes)
        return in.fail(QStringLiteral("credential is longer than %1 bytes").arg(Wire::kMaxCredentialBytes));
      *message = std::move(hello);
      return true;
    }
    case Wire::MessageKind::Welcome: {
      quint64 version = 0;
      QString name;
      if (!needParts(3) || !in.readUnsigned(&version, "protocol version") || !readName(in, &name, "server name")) return false;
      *message = Wire::Welcome{version, name};
      return true;
    }
    case Wire::MessageKind::Call: {
      Wire::Call call;
      qsizetype count = 0;
      if (!needParts(4) || !in.readUnsigned(&call.id, "call id") || !readName(in, &call.method, "method name") ||
          !in.enterArray(&count, "argument list"))
        return false;
      // Checked before the resize below, so a peer's count cannot decide how much is allocated: 64
      // arguments pass, 65 are refused.
      if (count > Wire::kMaxArguments)
        return in.fail(QStringLiteral("the call passes %1 arguments, more than %2").arg(count).arg(Wire::kMaxArguments));
      call.arguments.resize(static_cast<size_t>(count));
      for (auto& a : call.arguments) {
        qsizetype pair = 0;
        if (!in.enterArray(&pair, "argument")) return false;
        if (pair != 2) return in.fail(QStringLiteral("an argument holds a by-reference flag and a value"));
        if (!readBool(in, &a.byRef, "by-reference flag") || !readVariant(in, &a.value) || !in.leaveArray("argument"))
          return false;
      }
      if (!in.leaveArray("argument list")) return false;
      *message = std::move(call);
      return true;
    }
    case Wire::MessageKind::Reply: {
      Wire::Reply reply;
      qsizetype count = 0;
      if (!needParts(4) || !in.readUnsigned(&reply.id, "call id") || !readVariant(in, &reply.result) ||
          !in.enterArray(&count, "by-reference list"))
        return false;
      if (count > Wire::kMaxArguments)
        return in.fail(QStringLiteral("the reply returns %1 arguments, more than %2").arg(count).arg(Wire::kMaxArguments));
      reply.byRef.resize(static_cast<size_t>(count));
      for (auto& o : reply.byRef) {
        qsizetype pair = 0;
        if (!in.enterArray(&pair, "by-reference value")) return false;
        if (pair != 2) return in.fail(QStringLiteral("a by-reference value holds an index and a value"));
        // The index is passed on as read, since there is no call here to compare it with.
        if (!in.readUnsigned(&o.index, "argument index") || !readVariant(in, &o.value) || !in.leaveArray("by-reference value"))
          return false;
      }
      if (!in.leaveArray("by-reference list")) return false;
      *message = std::move(reply);
      return true;
    }
    case Wire::MessageKind::Fault: {
      Wire::Fault fault;
      if (parts != 3 && parts != 4) return in.fail(QStringLiteral("message of kind 5 must hold 3 or 4 items"));
      if (!in.readUnsigned(&fault.id, "call id") || !in.readText(&fault.message, "fault message")) return false;
      if (parts == 4) {
        quint64 refusal = 0;
        if (!in.readUnsigned(&refusal, "refusal reason")) return false;
        // Checked before the cast, so the enum holds only a named reason. Full is the upper bound:
        // a reason added after it is refused until this test moves.
        if (refusal < quint64(Wire::Refusal::ShuttingDown) || refusal > quint64(Wire::Refusal::Full))
          return in.fail(QStringLiteral("unknown refusal reason %1").arg(refusal));
        fault.refusal = Wire::Refusal(refusal);
      }
      *message = std::move(fault);
      return true;
    }
  }
  return in.fail(QStringLiteral("unknown message kind %1").arg(quint64(kind)));
}
}  // namespace

// The payload is appended behind what Frame::begin() put in the buffer, and Frame::finish() has to
// come last, when the payload's length is known. Exceptions from writeVariant() pass through to
// the caller.
QByteArray Wire::frame(const Message& message) {
  QByteArray bytes = Frame::begin();
  CborOutput out(bytes);
  std::visit(Encoder{out}, message);
  Frame::finish(bytes);
  return bytes;
}

std::optional<Wire::Message> Wire::decode(const QByteArray& payload, QString* error) {
  CborInput in(payload);
  qsizetype parts = 0;
  quint64 kind = 0;
  Message message;
  // Order matters: each step reads on from where the previous one stopped, and && ends at the
  // first failure, so the error names that one. The kind is range-checked before its cast to
  // MessageKind, so a 6 is refused without entering readBody().
  const bool ok = in.enterArray(&parts, "message") && (parts >= 1 || in.fail(QStringLiteral("the message is empty"))) &&
                  in.readUnsigned(&kind, "message kind") &&
                  (kind >= quint64(MessageKind::Hello) && kind <= quint64(MessageKind::Fault)
                       ? readBody(in, MessageKind(kind), parts, &message)
                       : in.fail(QStringLiteral("unknown message kind %1").arg(kind))) &&
                  in.leaveArray("message") && in.finish("message");
  if (ok) return message;
  // The caller may pass a null error when the reason is of no interest.
  if (error) *error = in.error();
  return std::nullopt;
}

// Works on its own CborInput, so the payload can still go to decode() afterwards. The kind is
// returned without a range check: a 9 comes back as 9, though decode() would refuse it.
std::optional<quint64> Wire::peekKind(const QByteArray& payload) {
  CborInput in(payload);
  qsizetype parts = 0;
  quint64 kind = 0;
  if (!in.enterArray(&parts, "message") || parts < 1 || !in.readUnsigned(&kind, "message kind")) return std::nullopt;
  return kind;
}

QString Wire::kindName(const Message& message) {
  // The index is the position in the Message variant, one less than the MessageKind number (Call
  // is 2 here, 3 on the wire). Reordering the variant would shift these names.
  switch (message.index()) {
    case 0: return QStringLiteral("hello");
    case 1: return QStringLiteral("welcome");
    case 2: return QStringLiteral("call");
    case 3: return QStringLiteral("reply");
    default: return QStringLiteral("fault");
  }
}
