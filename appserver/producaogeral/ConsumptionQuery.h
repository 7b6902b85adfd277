#pragma once

#include "BranchSelection.h"

#include <QDate>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <utility>
#include <vector>

// The production consumption of raw materials, summed per branch and raw material by the
// database engine, for the filters of the ABC curve.
struct ConsumptionFilter {
  QString productFrom, productTo;      // CDARVPROD range, inclusive; an empty text is no bound
  QDate startFrom, startTo;            // DTINICIO range; an invalid date is no bound
  bool allCompletionDates = false;     // true: completed or not, whatever the completion date
  QDate completionFrom, completionTo;  // DTCONCLUSAO range when not all; only completed orders
  BranchSelection branches;
};

struct ConsumptionTotal {
  QString branch;
  QString product;      // CDPRODUTO
  double quantity = 0;  // sum of QTCONSUMIDA
  // Sum of QTCONSUMIDA times the cost of the consumption row, or where it has none the
  // product's cost; rows without either add nothing.
  double value = 0;
};

struct ProductInfo {
  QString treeCode, name, unit;
};

namespace ConsumptionQuery {
constexpr qsizetype kMaxProductCodeChars = 100;

// What a failed read of the consumption names, in the log and to the user.
inline const QString kSubjectLog = QStringLiteral("production consumption");
inline const QString kSubjectUser = QStringLiteral("o consumo da produção");

// What the scans of the consumption rows need from the filters, as the plain statement spells
// them: the conditions on the orders (alias O) and on the products (alias P), each " AND ...",
// with its bound values in order.
struct ScanRequest {
  QString orderConditions;
  QVariantList orderValues;
  QString productConditions;
  QVariantList productValues;
};

// How the totals are read where there is a choice. Both ways give the same totals.
struct ScanOptions {
  // SQLite and PostgreSQL: one pass over the consumption in ranges that several connections read
  // at once, matched against the orders and products in memory; otherwise one statement on the
  // call's connection, the way every engine reads it.
  bool parallel = true;
  int threads = 0;  // 0: by the rows, at most one per CPU the process may run on (connections on PostgreSQL)
  // The extra connections stop here by themselves; the call's own connection is stopped by the
  // server's watchdog.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // Where set, also what startPeriod() gives for the filter, read with the totals (the parallel
  // scan takes it from its pass over the orders).
  std::pair<QDate, QDate>* startPeriod = nullptr;
  // Where set, how many connections read the consumption in ranges on PostgreSQL (0: the plain
  // statement did).
  int* connectionsUsed = nullptr;
  // Where set, also what products() gives for the filter: on SQLite read by the scan with the
  // products it matches, in its read transaction, rather than by a second statement after it.
  QHash<QString, ProductInfo>* products = nullptr;
};

std::vector<ConsumptionTotal> totals(QSqlDatabase& db, const ConsumptionFilter& filter, const ScanOptions& options = {});
// The earliest and the latest start of the orders the date and branch filters select (invalid
// dates when there is none).
std::pair<QDate, QDate> startPeriod(QSqlDatabase& db, const ConsumptionFilter& filter);
// PRODUTO rows in the filter's tree code range, by CDPRODUTO.
QHash<QString, ProductInfo> products(QSqlDatabase& db, const ConsumptionFilter& filter);
// FILIAL names by code.
QHash<QString, QString> branchNames(QSqlDatabase& db);
}  // namespace ConsumptionQuery
