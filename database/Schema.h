#pragma once

#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QStringList>

// The company database's schema, described once and rendered for each engine. Creation runs in
// two phases so that a bulk load can fill the tables before the secondary indexes and the
// foreign keys exist (each engine builds those far faster over loaded rows than row by row).
namespace Schema {

// Statements of each phase for a dialect, in execution order.
QStringList tableStatements(SqlDialect dialect);
QStringList indexStatements(SqlDialect dialect);
QStringList routineStatements(SqlDialect dialect);  // PARAM/NVLSTR on Firebird, NVL on PostgreSQL
// The host library's own tables (the saved filter sets), made with the company's tables.
QStringList hostTableStatements(SqlDialect dialect);
// Makes the host library's tables that a database made before them lacks.
void ensureHostTables(QSqlDatabase& db);

// Each throws DatabaseError naming the statement that failed.
void createTables(QSqlDatabase& db);
void createIndexes(QSqlDatabase& db);
void create(QSqlDatabase& db);  // tables, routines, indexes and foreign keys

// Refreshes the planner's statistics, as after a bulk load: without them an engine may plan a
// search over a million rows as over an empty table.
void refreshStatistics(QSqlDatabase& db);

// True when every table of the schema exists on the connection.
bool exists(const QSqlDatabase& db);
// True when every table of the schema is among the tables named (letter case aside).
bool existsAmong(const QStringList& tables);

// The tables in an order that respects the foreign keys (parents first).
const QStringList& tableNames();

}  // namespace Schema
