#pragma once

#include "OleVariant.h"
#include "WireMessage.h"

#include <QString>

#include <functional>
#include <vector>

// What a parameter of a remote method accepts. A call whose arguments do not match is refused
// with a fault before the method runs.
enum class ParamKind {
  Text,
  Date,          // an OLE date
  OptionalDate,  // an OLE date, or empty or null for none
};

// The arguments of one call as the method sees them, already checked against its parameters.
// Setting an argument changes what a by-reference argument hands back to the client.
class RemoteCall {
 public:
  explicit RemoteCall(std::vector<Wire::Argument>& arguments) : arguments_(arguments) {}

  const QString& text(size_t index) const { return arguments_.at(index).value.toText(); }
  // An OptionalDate without a date gives 0, the platform's "no date".
  TDateTime date(size_t index) const;
  void setText(size_t index, const QString& text) { arguments_.at(index).value = OleVariant(text); }

 private:
  std::vector<Wire::Argument>& arguments_;
};

struct RemoteMethod {
  QString name;
  std::vector<ParamKind> params;
  std::function<OleVariant(RemoteCall&)> invoke;
};

// A remote data module: the methods one registered server name answers. One instance serves one
// connection, on that connection's thread, so it may keep per-connection state (its database
// connection) without locks.
class RemoteDataModule {
 public:
  virtual ~RemoteDataModule() = default;
  virtual const std::vector<RemoteMethod>& methods() const = 0;
};

// Finds the method by name (case-insensitive, as automation names are), checks the arguments and
// runs it. Throws RemoteError for an unknown method, a wrong number of arguments or an argument of
// the wrong type; failures of the method itself propagate unchanged.
Wire::Reply dispatch(const QString& moduleName, const RemoteDataModule& module, Wire::Call& call);

QString portugueseTypeName(OleVariant::Type type);
