#pragma once

#include "DataSetRefinement.h"
#include "SqlDialect.h"

#include <QString>

#include <optional>

// A query's own text with a search list's refinement written into it: one more condition in its
// WHERE clause and a new ORDER BY, the query's own order kept after the chosen column so that
// equal values stay in a fixed order. Only a plain SELECT [DISTINCT] ... FROM ... [WHERE ...]
// [ORDER BY ...] can be refined this way; the searched text is the parameter kTextParameter.
namespace RefinedStatement {

inline const QString kTextParameter = QStringLiteral("ERP_PESQUISA_TEXTO");
// The longest searched text, in characters.
inline constexpr int kMaxTextLength = 100;

// Whether the text has that plain form.
bool isRefinable(const QString& sql);

// The refined text, or nothing when the text is not refinable. Throws EDatabaseError when a
// field named by the refinement is not in the select list.
std::optional<QString> build(const QString& sql, SqlDialect dialect, const DataSetRefinement& refinement);

}  // namespace RefinedStatement
