/*
 * Builds CBOR messages for the application server byte by byte, so that a test can also form input
 * an ordinary encoder would not write, such as a wrong length, text that is not UTF-8 or very deep
 * nesting. Everything rests on head, which writes the start of an item; the item builders add
 * content to it, variants and arguments are arrays of those, and hello and the calls are arrays of
 * these in turn. frame then puts the length in front for sending. The functions keep no state and
 * do not check what they are given.
 */
#include "HostileBytes.h"

#include "AppServerProcess.h"

#include <QtEndian>

#include <cstring>

namespace HostileBytes {

// The first byte holds the major type in its top three bits and, below them, either an argument
// under 24 or a code for the 1, 2, 4 or 8 bytes that follow. The shortest form is chosen: head(4,
// 10) is 8A, and head(3, 300) is 79 01 2C.
QByteArray head(quint8 major, quint64 argument) {
  const char type = static_cast<char>(major << 5);
  QByteArray out;
  auto bigEndian = [&](int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.append(static_cast<char>((argument >> (8 * i)) & 0xFF));
  };
  if (argument < 24) {
    out.append(static_cast<char>(type | static_cast<char>(argument)));
  } else if (argument <= 0xFF) {
    out.append(static_cast<char>(type | 24));
    bigEndian(1);
  } else if (argument <= 0xFFFF) {
    out.append(static_cast<char>(type | 25));
    bigEndian(2);
  } else if (argument <= 0xFFFFFFFFu) {
    out.append(static_cast<char>(type | 26));
    bigEndian(4);
  } else {
    out.append(static_cast<char>(type | 27));
    bigEndian(8);
  }
  return out;
}

QByteArray unsignedInt(quint64 value) { return head(0, value); }

// The length counts bytes, not characters, and the bytes are not checked, so invalid UTF-8 can be
// sent as text.
QByteArray rawText(const QByteArray& bytes) { return head(3, static_cast<quint64>(bytes.size())) + bytes; }

QByteArray text(const QString& value) { return rawText(value.toUtf8()); }

QByteArray float64(double value) {
  quint64 bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  // FB is major type 7 with code 27, a double in eight bytes, highest first: 1.0 becomes FB 3F F0
  // and six zero bytes.
  QByteArray out(1, static_cast<char>(0xFB));
  for (int i = 7; i >= 0; --i) out.append(static_cast<char>((bits >> (8 * i)) & 0xFF));
  return out;
}

// The items must already be encoded; they are joined as they are and only their number goes into
// the head.
QByteArray array(const QList<QByteArray>& items) {
  QByteArray out = head(4, static_cast<quint64>(items.size()));
  for (const QByteArray& item : items) out += item;
  return out;
}

// The length is written as declared, four bytes with the highest first, whatever follows it. This
// lets a test announce more or less than it sends, while frame declares the true size.
QByteArray header(quint32 declaredLength) {
  QByteArray out(4, '\0');
  qToBigEndian(declaredLength, out.data());
  return out;
}

QByteArray frame(const QByteArray& payload) { return header(static_cast<quint32>(payload.size())) + payload; }

// Depth 3 around an integer 0 gives 81 81 81 00; depth 0 gives the leaf alone.
QByteArray nestedArrays(int depth, const QByteArray& leaf) { return head(4, 1).repeated(depth) + leaf; }

QByteArray nestedMaps(int depth, const QByteArray& leaf) {
  // {{{leaf: 0}: 0}: 0}: each level's key is the level below, its value a 0.
  return head(5, 1).repeated(depth) + leaf + unsignedInt(0).repeated(depth);
}

QByteArray nestedTags(int depth, const QByteArray& leaf) { return head(6, 6).repeated(depth) + leaf; }

QByteArray hello(const QString& serverName, quint64 version) {
  return helloWith(serverName, AppServerProcess::testSecret(), version);
}

QByteArray helloWith(const QString& serverName, const QByteArray& credential, quint64 version) {
  // An empty credential is left out altogether, giving an array of three items and not a fourth
  // item of length zero.
  if (credential.isEmpty()) return array({unsignedInt(1), unsignedInt(version), text(serverName)});
  return array({unsignedInt(1), unsignedInt(version), text(serverName), head(2, quint64(credential.size())) + credential});
}

QByteArray variantText(const QString& value) { return array({unsignedInt(8), text(value)}); }

QByteArray variantInteger(qint64 value) {
  // CBOR stores a negative number n as -1 - n under major type 1, so -5 is sent as 4, the byte 24.
  // The subtraction cannot overflow, even for the lowest qint64.
  return array({unsignedInt(3), value >= 0 ? unsignedInt(quint64(value)) : head(1, quint64(-1 - value))});
}

QByteArray variantDate(double oleDate) { return array({unsignedInt(7), float64(oleDate)}); }

QByteArray variantEmpty() { return array({unsignedInt(0)}); }

QByteArray argument(quint64 byRef, const QByteArray& variant) { return array({unsignedInt(byRef), variant}); }

QByteArray callWithRawArguments(quint64 id, const QString& method, const QByteArray& argumentList) {
  // The outer array announces four items, the last being argumentList exactly as given; it need
  // not be an array, and if it is not one whole item the message no longer matches its count.
  return head(4, 4) + unsignedInt(3) + unsignedInt(id) + text(method) + argumentList;
}

QByteArray call(quint64 id, const QString& method, const QList<QByteArray>& arguments) {
  return callWithRawArguments(id, method, array(arguments));
}

QByteArray getLote(quint64 id, const QString& lot) {
  return call(
      id, QStringLiteral("GetLote"),
      {argument(1, variantText(QStringLiteral("T"))), argument(0, variantText(lot)), argument(0, variantText(QString()))});
}

// The ten arguments come as a list, so a test can replace or drop one before passing it to call.
// The fifth, sixth and seventh are marked by reference with a 1; their order is the order on the
// wire.
QList<QByteArray> curveArguments() {
  return {argument(0, variantDate(0)),
          argument(0, variantDate(0)),
          argument(0, variantText({})),
          argument(0, variantText({})),
          argument(1, variantText(QStringLiteral("T"))),
          argument(1, variantText({})),
          argument(1, variantText(QStringLiteral("T"))),
          argument(0, variantEmpty()),
          argument(0, variantEmpty()),
          argument(0, variantText(QStringLiteral("0001")))};
}

}  // namespace HostileBytes
