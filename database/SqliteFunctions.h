#pragma once

#include <QSqlDatabase>

// SQL functions the company database's texts expect and SQLite lacks, registered on one
// connection. NVL(a, b) is Oracle's: a unless it is NULL, else b. FOLD_TEXT(t) is the text
// without letter case and accents (TextFolding), NULL for NULL, for the search lists.
namespace SqliteFunctions {
// Returns false when the connection has no usable SQLite handle.
bool registerAll(const QSqlDatabase& db);
}  // namespace SqliteFunctions
