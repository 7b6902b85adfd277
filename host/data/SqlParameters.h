#pragma once

#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>

// The named parameters (:P_CDFILIAL) of an SQL text, found the way the engines read the text:
// nothing inside quoted literals, quoted identifiers or comments counts, and PostgreSQL's "::"
// cast is not a parameter.
struct SqlParameterRef {
  QString name;
  qsizetype offset = 0;  // of the colon
  qsizetype length = 0;  // colon and name
};

// A statement ready for the driver: every :NAME turned into positional placeholders, and the
// values to bind in placeholder order. No value ever becomes part of the text.
struct PositionalSql {
  QString text;
  QVariantList values;
};

namespace SqlParameters {
QList<SqlParameterRef> find(const QString& sql);

enum class Placeholder {
  QuestionMark,  // "?", what Qt's drivers take
  Numbered,      // "$1", "$2": PostgreSQL's own protocol
};

// The one named-SQL binder. valuesOf gives what one parameter binds: one value, or for a list
// one value per element, each with a placeholder of its own ("?, ?, ?"); it throws to refuse the
// parameter. A parameter that binds nothing is a programming error (std::logic_error).
PositionalSql toPositional(const QString& sql, const std::function<QVariantList(const SqlParameterRef&)>& valuesOf,
                           Placeholder style = Placeholder::QuestionMark);
}  // namespace SqlParameters
