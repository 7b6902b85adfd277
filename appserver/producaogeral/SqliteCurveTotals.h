#pragma once

#include "ConsumptionQuery.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// SQLite groups rows by sorting all of them first, which costs more than reading them. The
// totals per branch and raw material are summed here in a hash table instead, by an aggregate
// function the engine calls for each row it reads: the rows and the filters stay SQL.
namespace SqliteCurveTotals {
// fromWhere: "FROM ... WHERE ..." with the aliases C (CONSUMOOP) and P (PRODUTO), its
// placeholders bound in order from values. Throws RemoteError when the query fails.
std::vector<ConsumptionTotal> run(QSqlDatabase& db, const QString& fromWhere, const QVariantList& values);
}  // namespace SqliteCurveTotals
