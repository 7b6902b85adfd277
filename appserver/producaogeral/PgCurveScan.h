#pragma once

#include "ConsumptionQuery.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

// The curve's totals on PostgreSQL from ranges of CONSUMOOP's pages that several connections of
// the server read at once. Through SQL the engine groups on two text keys in at most a few
// parallel workers and then merges every worker's groups again in one process, which costs more
// than the joins. Here the qualifying orders and the products in range are read once, each
// consumption row (five columns, in binary) is matched in memory by the same equality the SQL
// join uses, and the totals are summed free of order (FixedPointSum), so any split into ranges
// gives the same totals to the last bit. Every connection reads in one snapshot, exported by the
// call's connection, which takes ranges as well.
namespace PgCurveScan {

using Request = ConsumptionQuery::ScanRequest;

// Whether the connection can be read this way: PostgreSQL 14 or later (page ranges), on this
// machine (a socket or a loopback address), with no transaction open on it.
bool available(QSqlDatabase& db);

// The totals; nothing when the company's tables are not of the types the scan reads (or the
// server cannot share a snapshot), where the caller runs the plain statement. Throws
// RemoteError when a read fails or the deadline passes.
std::optional<std::vector<ConsumptionTotal>> run(QSqlDatabase& db, const Request& request,
                                                 const ConsumptionQuery::ScanOptions& options);

}  // namespace PgCurveScan
