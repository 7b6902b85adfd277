#pragma once

#include "ConsumptionQuery.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// The curve's totals on SQLite from one pass over CONSUMOOP, split into parts of its rows that
// several read connections scan at once. SQLite has no hash join: through SQL every consumption
// row costs a descent into the order index and another into the products. Here the qualifying
// orders and the products are read once into tables in memory and each row is matched there, by
// the same equality the SQL join uses; the consumption rows themselves are decoded from the
// table's leaf pages where the table allows it (SqliteCurveScanPages), through SQL otherwise.
// The connection the call came on keeps a read transaction open from before the first row is
// read until the last part is done, so no write can commit in between and every part sees the
// same rows.
namespace SqliteCurveScan {

using Request = ConsumptionQuery::ScanRequest;

// Whether the database can be scanned this way: a file in rollback-journal mode, with no
// transaction open on the connection (in WAL mode the other connections could see a later commit).
bool available(QSqlDatabase& db);

// Throws RemoteError when a read fails, the database is locked or the deadline passes. The
// options' alongside runs on the call's connection while the other connections read.
std::vector<ConsumptionTotal> run(QSqlDatabase& db, const Request& request, const ConsumptionQuery::ScanOptions& options);

}  // namespace SqliteCurveScan
