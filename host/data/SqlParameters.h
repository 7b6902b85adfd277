#pragma once

#include <QList>
#include <QString>

// The named parameters (:P_CDFILIAL) of an SQL text, found the way the engines read the text:
// nothing inside quoted literals, quoted identifiers or comments counts, and PostgreSQL's "::"
// cast is not a parameter.
struct SqlParameterRef {
  QString name;
  qsizetype offset = 0;  // of the colon
  qsizetype length = 0;  // colon and name
};

namespace SqlParameters {
QList<SqlParameterRef> find(const QString& sql);
}
