#pragma once

#include <QString>

// The SQL dialect a connection speaks, which decides which text of a multi-dialect query runs.
enum class SqlDialect { SQLite, InterBase, PostgreSQL };

inline QString sqlDialectName(SqlDialect d) {
  switch (d) {
    case SqlDialect::SQLite: return QStringLiteral("SQLite");
    case SqlDialect::InterBase: return QStringLiteral("InterBase");
    case SqlDialect::PostgreSQL: return QStringLiteral("PostgreSQL");
  }
  return {};
}
