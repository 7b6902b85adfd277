#pragma once

#include "RowSink.h"

#include <QSqlDatabase>

#include <functional>

// Loads rows into the company database in one transaction with the engine's fastest honest
// path: prepared statements on SQLite's own handle, COPY on PostgreSQL, prepared statements
// through Qt on Firebird. Either every row is committed or none is (DatabaseError on failure).
namespace BulkLoader {
void run(QSqlDatabase& db, const std::function<void(RowSink&)>& produce);
}
