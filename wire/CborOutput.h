#pragma once

#include <QtCore/qcborcommon.h>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// CBOR written straight into a byte array, in the shortest form of every head and doubles always
// as float64: byte for byte what QCborStreamWriter writes for the same calls. Arrays declare their
// length up front and need no closing call. Unlike the stream writer it can take items that were
// encoded elsewhere, so the columns of a large packet can be encoded on several threads and
// put together in order.
class CborOutput {
 public:
  explicit CborOutput(QByteArray& bytes) : bytes_(bytes) {}

  void startArray(quint64 items) { head(4, items); }
  void append(quint64 value) { head(0, value); }
  void append(qint64 value);
  void append(double value);
  void append(const QString& text);
  void append(QCborTag tag) { head(6, quint64(tag)); }
  void appendNull() { bytes_.append(char(0xF6)); }
  void appendBytes(QByteArrayView bytes);
  // A byte string of `size` bytes whose contents the caller writes at the pointer returned; the
  // pointer is good until the next call.
  char* appendBytes(qsizetype size);
  // Room for `size` bytes of items already encoded as CBOR, which the caller copies in at the
  // pointer returned; the pointer is good until the next call.
  char* appendUninitialized(qsizetype size);

 private:
  void head(quint8 major, quint64 value);

  QByteArray& bytes_;
};
