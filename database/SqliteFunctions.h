#pragma once

#include <QSqlDatabase>

// SQL functions the company database's texts expect and SQLite lacks, registered on one
// connection. NVL(a, b) is Oracle's: a unless it is NULL, else b.
namespace SqliteFunctions {
// Returns false when the connection has no usable SQLite handle.
bool registerAll(const QSqlDatabase& db);
}
