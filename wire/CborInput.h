#pragma once

#include <QtCore/qcborcommon.h>
#include <QByteArray>
#include <QCborStreamReader>
#include <QString>

// A strict reader over one CBOR message held in memory. Every step names what it expected when
// the data does not match, and the first failure sticks: later steps return false at once, so a
// decoder can chain its reads and look at error() at the end. Declared lengths are checked
// against the bytes that are actually there before anything is reserved for them.
class CborInput {
 public:
  explicit CborInput(const QByteArray& data);

  bool ok() const { return error_.isEmpty(); }
  const QString& error() const { return error_; }
  bool fail(const QString& why);

  // A definite-length array; its element count must fit in the bytes that remain.
  bool enterArray(qsizetype* length, const char* what);
  bool leaveArray(const char* what);

  bool readUnsigned(quint64* value, const char* what);
  bool readInteger(qint64* value, const char* what);
  bool readDouble(double* value, const char* what);
  bool readText(QString* value, const char* what);
  bool readBytes(QByteArray* value, const char* what);
  // A byte string under the given tag (the typed arrays of RFC 8746).
  bool readTaggedBytes(QCborTag tag, QByteArray* value, const char* what);
  bool isNull();
  bool skipNull(const char* what);

  // The message ends here: nothing follows the top-level item.
  bool finish(const char* what);

  qsizetype remainingBytes() const;

 private:
  bool expectType(bool matches, const char* what, const char* wanted);
  bool checkReader(const char* what);
  // The chunks of the current byte or text string, each checked against the bytes that remain.
  bool readChunks(QByteArray* value, const char* what);

  QByteArray data_;
  QCborStreamReader reader_;
  QString error_;
};
