#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Hand-made CBOR and frames for the hostile peer: every byte chosen, so that a test can send
// what no encoder of this system would write (wrong lengths, wrong types, odd nesting).
namespace HostileBytes {

// A CBOR item head of the major type (0 to 7) with its argument, in the shortest form.
QByteArray head(quint8 major, quint64 argument);
QByteArray unsignedInt(quint64 value);
QByteArray text(const QString& value);
// A text head over bytes that need not be UTF-8.
QByteArray rawText(const QByteArray& bytes);
QByteArray float64(double value);
QByteArray array(const QList<QByteArray>& items);

// A frame: the 4-byte big-endian length, then the payload.
QByteArray header(quint32 declaredLength);
QByteArray frame(const QByteArray& payload);

// The depth opening heads, the leaf, then for maps the values that close each level.
QByteArray nestedArrays(int depth, const QByteArray& leaf);
QByteArray nestedMaps(int depth, const QByteArray& leaf);
QByteArray nestedTags(int depth, const QByteArray& leaf);

// Messages, built item by item.
// A Hello with the test servers' secret.
QByteArray hello(const QString& serverName, quint64 version = 1);
// A Hello with the given credential; none when it is empty.
QByteArray helloWith(const QString& serverName, const QByteArray& credential, quint64 version = 1);
QByteArray variantText(const QString& value);
QByteArray variantInteger(qint64 value);
QByteArray variantDate(double oleDate);
QByteArray variantEmpty();
QByteArray argument(quint64 byRef, const QByteArray& variant);
// [3, id, method, [arguments...]]
QByteArray call(quint64 id, const QString& method, const QList<QByteArray>& arguments);
// The same with the argument list given as raw bytes.
QByteArray callWithRawArguments(quint64 id, const QString& method, const QByteArray& argumentList);

// GetLote("T" by reference, lot, "") as the screen sends it.
QByteArray getLote(quint64 id, const QString& lot = QStringLiteral("L1"));
// GetCurvaQtde with every bound open, all branches and every order: ten valid arguments.
QList<QByteArray> curveArguments();

}  // namespace HostileBytes
