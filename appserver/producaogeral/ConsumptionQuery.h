#pragma once

#include "BranchSelection.h"
#include "SqlDialect.h"
#include <map>
#include <optional>

#include <QDate>
#include <QSqlDatabase>
#include <QString>

#include <vector>

// The production consumption of raw materials, summed per branch and raw material by the
// database engine, for the filters of the ABC curve.
struct ConsumptionFilter {
  QString productFrom, productTo;    // CDARVPROD range, inclusive; an empty text is no bound
  QDate startFrom, startTo;          // DTINICIO range; an invalid date is no bound
  bool allCompletionDates = false;   // true: completed or not, whatever the completion date
  QDate completionFrom, completionTo;  // DTCONCLUSAO range when not all; only completed orders
  BranchSelection branches;
};

struct ConsumptionTotal {
  QString branch;
  QString product;          // CDPRODUTO
  double quantity = 0;      // sum of QTCONSUMIDA
  double costedValue = 0;   // sum of QTCONSUMIDA * VLCUSTOUNIT over rows that carry a cost
  double uncostedQuantity = 0;  // sum of QTCONSUMIDA over rows without a cost of their own
  QDate firstStart, lastStart;  // of the orders summed
};

struct ProductInfo {
  QString treeCode, name, unit;
  std::optional<double> unitCost;
};

namespace ConsumptionQuery {
constexpr qsizetype kMaxProductCodeChars = 100;

std::vector<ConsumptionTotal> totals(QSqlDatabase& db, const ConsumptionFilter& filter);
// PRODUTO rows in the filter's tree code range, by CDPRODUTO.
std::map<QString, ProductInfo> products(QSqlDatabase& db, const ConsumptionFilter& filter);
// FILIAL names by code.
std::map<QString, QString> branchNames(QSqlDatabase& db);
}  // namespace ConsumptionQuery
