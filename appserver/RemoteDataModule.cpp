/*
 * Checks a client's call against the method table of its module, runs it and builds the reply. The
 * method name, the argument count and the argument types are checked in that order, and the first
 * mismatch throws a RemoteError before the method is invoked. An invoked method can thus count on
 * arguments of the declared number and kinds.
 */
#include "RemoteDataModule.h"

#include "RemoteError.h"

TDateTime RemoteCall::date(size_t index) const {
  const OleVariant& v = arguments_.at(index).value;
  // An optional date may arrive empty or null, and then reads as 0.0; the method cannot tell this
  // from a date whose value is 0.0.
  return v.type() == OleVariant::Type::Date ? v.toDate() : 0.0;
}

QString portugueseTypeName(OleVariant::Type type) {
  switch (type) {
    case OleVariant::Type::Empty: return QStringLiteral("vazio");
    case OleVariant::Type::Null: return QStringLiteral("nulo");
    case OleVariant::Type::Integer: return QStringLiteral("inteiro");
    case OleVariant::Type::Double: return QStringLiteral("número");
    case OleVariant::Type::Date: return QStringLiteral("data");
    case OleVariant::Type::Text: return QStringLiteral("texto");
    case OleVariant::Type::Error: return QStringLiteral("erro");
    case OleVariant::Type::DataPacket: return QStringLiteral("pacote de dados");
  }
  return QStringLiteral("desconhecido");
}

namespace {
bool accepts(ParamKind kind, OleVariant::Type type) {
  switch (kind) {
    case ParamKind::Text: return type == OleVariant::Type::Text;
    case ParamKind::Date: return type == OleVariant::Type::Date;
    case ParamKind::OptionalDate:
      // Empty and Null both stand for a date left out; a required Date refuses them.
      return type == OleVariant::Type::Date || type == OleVariant::Type::Empty || type == OleVariant::Type::Null;
  }
  return false;
}

QString expectedName(ParamKind kind) {
  switch (kind) {
    case ParamKind::Text: return QStringLiteral("texto");
    case ParamKind::Date: return QStringLiteral("data");
    case ParamKind::OptionalDate: return QStringLiteral("data ou vazio");
  }
  return {};
}
}  // namespace

Wire::Reply dispatch(const QString& moduleName, const RemoteDataModule& module, Wire::Call& call) {
  const RemoteMethod* method = nullptr;
  // The search does not stop at a match, so if two names differ only by case the later one in the
  // table is called.
  for (const RemoteMethod& m : module.methods())
    if (m.name.compare(call.method, Qt::CaseInsensitive) == 0) method = &m;
  if (!method)
    throw RemoteError(QStringLiteral("unknown method %1").arg(call.method),
                      QStringLiteral("O módulo \"%1\" não tem o método \"%2\".").arg(moduleName, call.method));
  // Must come before the type check, which indexes params by the position of each argument.
  if (call.arguments.size() != method->params.size())
    throw RemoteError(QStringLiteral("%1 takes %2 arguments, the call passed %3")
                          .arg(method->name)
                          .arg(method->params.size())
                          .arg(call.arguments.size()),
                      QStringLiteral("O método %1 espera %2 argumentos; recebeu %3.")
                          .arg(method->name)
                          .arg(method->params.size())
                          .arg(call.arguments.size()));
  for (size_t i = 0; i < call.arguments.size(); ++i) {
    const OleVariant::Type type = call.arguments[i].value.type();
    if (!accepts(method->params[i], type))
      throw RemoteError(
          QStringLiteral("argument %1 of %2 is of type %3").arg(i + 1).arg(method->name, OleVariant::typeName(type)),
          QStringLiteral("O argumento %1 de %2 deve ser %3; recebeu %4.")
              .arg(i + 1)
              .arg(method->name, expectedName(method->params[i]), portugueseTypeName(type)));
  }
  RemoteCall args(call.arguments);
  Wire::Reply reply;
  reply.id = call.id;
  reply.result = method->invoke(args);
  // Values are read after invoke has run, and each goes back with its zero-based position: if only
  // the first and third arguments are by reference, the reply carries entries for 0 and 2.
  for (size_t i = 0; i < call.arguments.size(); ++i)
    if (call.arguments[i].byRef) reply.byRef.push_back({i, call.arguments[i].value});
  return reply;
}
