#pragma once

#include "OleVariant.h"

#include <QList>
#include <QString>

class TNetConnection;

// One argument of a remote call: a value, or a variable passed by reference, which receives the
// value the server hands back when the call succeeds.
class NetArg {
 public:
  static NetArg value(const OleVariant& v) { return NetArg(v, nullptr, nullptr); }
  static NetArg ref(OleVariant& variable) { return NetArg(variable, &variable, nullptr); }
  // A text variable: the server must hand a text back.
  static NetArg ref(QString& variable) { return NetArg(OleVariant(variable), nullptr, &variable); }

  const OleVariant& sent() const { return value_; }
  bool byRef() const { return variant_ || text_; }
  OleVariant* variantRef() const { return variant_; }
  QString* textRef() const { return text_; }

 private:
  NetArg(OleVariant value, OleVariant* variant, QString* text) : value_(std::move(value)), variant_(variant), text_(text) {}
  OleVariant value_;
  OleVariant* variant_;
  QString* text_;
};

// The server's dispatch interface as the link hands it out: late-bound calls by method name
// with positional arguments. A call blocks until the answer arrives or the deadline passes.
class TNetDispatch {
 public:
  explicit TNetDispatch(TNetConnection& link) : link_(link) {}

  // The answer. An error reply is returned as an Error value, or thrown as ENetError when the
  // link's ThrowException is set; a failure of the link itself always throws ENetError.
  OleVariant call(const QString& method, const QList<NetArg>& arguments);

 private:
  TNetConnection& link_;
};
