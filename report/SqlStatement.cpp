#include "SqlStatement.h"

#include "BranchList.h"
#include "BrazilianNumber.h"
#include "ReportError.h"
#include "SqlParameters.h"

#include <QDate>

namespace {

QVariant nullOf(QMetaType::Type type) { return QVariant(QMetaType(type)); }

[[noreturn]] void badValue(const ReportParamDecl& decl, const QString& expected, const QString& given) {
  throw ReportError(QStringLiteral("parameter %1 expects %2 but got \"%3\"").arg(decl.name, expected, given),
                    QStringLiteral("O parâmetro %1 espera %2, mas recebeu \"%3\".").arg(decl.name, expected, given));
}

QVariant dateValue(const ReportParamDecl& decl, const TReportParam* param) {
  if (!param || !param->isSet()) return nullOf(QMetaType::QDate);
  if (param->holdsDateTime()) return DateTimeConv::toDate(param->AsDateTime());
  const QString text = param->AsString().trimmed();
  // An empty editor reaches the report as empty text: the range has no bound on that side.
  if (text.isEmpty()) return nullOf(QMetaType::QDate);
  for (const QString& format : {QStringLiteral("dd/MM/yyyy"), QStringLiteral("yyyy-MM-dd")}) {
    const QDate date = QDate::fromString(text, format);
    if (date.isValid()) return date;
  }
  badValue(decl, QStringLiteral("uma data"), text);
}

QVariant numberValue(const ReportParamDecl& decl, const TReportParam* param) {
  const bool integer = decl.type == ReportParamType::Integer;
  const auto type = integer ? QMetaType::LongLong : QMetaType::Double;
  if (!param || !param->isSet()) return nullOf(type);
  if (param->holdsDateTime())
    badValue(decl, integer ? QStringLiteral("um inteiro") : QStringLiteral("um número"),
             DateTimeConv::toDate(param->AsDateTime()).toString(QStringLiteral("dd/MM/yyyy")));
  const QString text = param->AsString().trimmed();
  if (text.isEmpty()) return nullOf(type);
  // As the screen or a person writes it: "1234.5", "1234,5" or "1.234,5".
  const std::optional<double> parsed = BrazilianNumber::parse(text);
  const double number = parsed.value_or(0);
  if (!parsed || (integer && number != static_cast<double>(static_cast<qlonglong>(number))))
    badValue(decl, integer ? QStringLiteral("um inteiro") : QStringLiteral("um número"), text);
  return integer ? QVariant(static_cast<qlonglong>(number)) : QVariant(number);
}

QString textValue(const ReportParamDecl& decl, const TReportParam* param) {
  if (!param || !param->isSet()) return QStringLiteral("");
  if (param->holdsDateTime())
    badValue(decl, QStringLiteral("um texto"), DateTimeConv::toDate(param->AsDateTime()).toString(QStringLiteral("dd/MM/yyyy")));
  // Never a null string: a text parameter the screen left empty is the empty text, not NULL.
  const QString text = param->AsString();
  return text.isNull() ? QStringLiteral("") : text;
}

}  // namespace

PreparedSql SqlStatement::prepare(const ReportDefinition& definition, const TReportParams& params, SqlDialect dialect) {
  const QString dialectName = sqlDialectName(dialect);
  const QString source = definition.source.sqlByDialect.value(dialectName, definition.source.sql);
  if (source.trimmed().isEmpty())
    throw ReportError(QStringLiteral("report \"%1\" has no SQL for the %2 database").arg(definition.title, dialectName),
                      QStringLiteral("O relatório \"%1\" não tem SQL para o banco %2.").arg(definition.title, dialectName));

  const PositionalSql positional = SqlParameters::toPositional(source, [&](const SqlParameterRef& ref) -> QVariantList {
    const ReportParamDecl* decl = definition.param(ref.name);
    if (!decl)
      throw ReportError(
          QStringLiteral("the SQL of report \"%1\" uses parameter :%2, which is not declared").arg(definition.title, ref.name),
          QStringLiteral("O SQL do relatório \"%1\" usa o parâmetro :%2, que não está declarado.")
              .arg(definition.title, ref.name));
    const TReportParam* param = params.find(decl->name);

    if (decl->isList) {
      // A code longer than a branch code matches no branch; Firebird would even refuse to bind
      // it against the VARCHAR(4) column, so it is left out rather than bound.
      QStringList codes = BranchList::parse(textValue(*decl, param));
      codes.removeIf([](const QString& code) { return code.size() > BranchList::kMaxCodeChars; });
      // "IN ()" is no SQL; one NULL matches nothing, which is what an empty list means.
      if (codes.isEmpty()) return {nullOf(QMetaType::QString)};
      QVariantList values;
      for (const QString& code : codes) values << code;
      return values;
    }

    switch (decl->type) {
      case ReportParamType::DateTime: return {dateValue(*decl, param)};
      case ReportParamType::Float:
      case ReportParamType::Integer: return {numberValue(*decl, param)};
      case ReportParamType::String: break;
    }
    return {textValue(*decl, param)};
  });
  return PreparedSql{positional.text, positional.values};
}
