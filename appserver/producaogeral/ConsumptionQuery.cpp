#include "ConsumptionQuery.h"

#include "Database.h"
#include "SqlPlaceholders.h"
#include "SqlRun.h"

#include <QThread>

#include <algorithm>
#include <optional>
#include "PgCurveScan.h"
#include "SqliteCurveScan.h"
#include "SqliteCurveTotals.h"

namespace {

// Product codes compare by character codes on every engine; PostgreSQL would otherwise use the
// database's locale, in which punctuation may not count.
QString treeCodeColumn(const QSqlDatabase& db, const QString& column) {
  return Database::dialect(db) == SqlDialect::PostgreSQL ? column + QStringLiteral(" COLLATE \"C\"") : column;
}

// The bound text gets a type of its own: Firebird would otherwise type it from the column and
// refuse a bound longer than the column.
QString boundText() { return QStringLiteral("CAST(? AS VARCHAR(%1))").arg(ConsumptionQuery::kMaxProductCodeChars); }

void addProductRange(QString& sql, QVariantList& values, const QSqlDatabase& db, const ConsumptionFilter& filter,
                     const QString& column) {
  if (!filter.productFrom.isEmpty()) {
    sql += QStringLiteral(" AND %1 >= %2").arg(treeCodeColumn(db, column), boundText());
    values << filter.productFrom;
  }
  if (!filter.productTo.isEmpty()) {
    sql += QStringLiteral(" AND %1 <= %2").arg(treeCodeColumn(db, column), boundText());
    values << filter.productTo;
  }
}

double number(const QVariant& v) { return v.isNull() ? 0.0 : v.toDouble(); }

// The order filters (dates and branches) on the alias O, appended to a WHERE clause.
void addOrderFilters(QString& sql, QVariantList& values, const ConsumptionFilter& filter, const QStringList& codes) {
  if (filter.startFrom.isValid()) {
    sql += QStringLiteral(" AND O.DTINICIO >= ?");
    values << filter.startFrom;
  }
  if (filter.startTo.isValid()) {
    sql += QStringLiteral(" AND O.DTINICIO <= ?");
    values << filter.startTo;
  }
  if (!filter.allCompletionDates) {
    sql += QStringLiteral(" AND O.DTCONCLUSAO IS NOT NULL");
    if (filter.completionFrom.isValid()) {
      sql += QStringLiteral(" AND O.DTCONCLUSAO >= ?");
      values << filter.completionFrom;
    }
    if (filter.completionTo.isValid()) {
      sql += QStringLiteral(" AND O.DTCONCLUSAO <= ?");
      values << filter.completionTo;
    }
  }
  if (!filter.branches.all) {
    sql += QStringLiteral(" AND O.CDFILIAL IN (%1)").arg(SqlPlaceholders::list(codes.size()));
    for (const QString& code : codes) values << code;
  }
}

// PostgreSQL gives a parallel scan workers by the size of the table alone: two or three for ten
// million consumption rows, where the grouping on two text keys costs as much as the joins.
// The curve reads the whole table once, so it asks for one per CPU up to eight (the server's
// max_parallel_workers still caps them), in a transaction of its own so that the setting ends
// with the statement. (Each call prepares its statement anew, so the plan is always made for
// the values bound, never a generic one.)
class MoreParallelWorkers {
 public:
  explicit MoreParallelWorkers(QSqlDatabase& db) : db_(db) {
    if (!db_.transaction()) return;
    open_ = true;
    const int cpus = std::max(1, QThread::idealThreadCount());
    // The number of workers grows with the table's size over the smallest size worth one; taken
    // down, every table of the curve's size gets the most allowed.
    runQuery(db_,
             QStringLiteral("SELECT set_config('max_parallel_workers_per_gather', ?, true),"
                            " set_config('min_parallel_table_scan_size', '64kB', true)"),
             {QString::number(std::min(cpus, 8))}, ConsumptionQuery::kSubjectLog, ConsumptionQuery::kSubjectUser);
  }
  ~MoreParallelWorkers() {
    if (open_) db_.rollback();
  }
  void done() {
    if (open_) db_.commit();
    open_ = false;
  }
  MoreParallelWorkers(const MoreParallelWorkers&) = delete;
  MoreParallelWorkers& operator=(const MoreParallelWorkers&) = delete;

 private:
  QSqlDatabase& db_;
  bool open_ = false;
};

// The totals in one statement on the call's connection, the way every engine can read them.
std::vector<ConsumptionTotal> oneStatement(QSqlDatabase& db, const ConsumptionFilter& filter, const QStringList& codes) {
  QString fromWhere = QStringLiteral(
      "FROM CONSUMOOP C"
      " JOIN ORDEMPROD O ON O.CDFILIAL = C.CDFILIAL AND O.NRORDEMPROD = C.NRORDEMPROD"
      " JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO"
      " WHERE 1 = 1");
  QVariantList values;
  addProductRange(fromWhere, values, db, filter, QStringLiteral("P.CDARVPROD"));
  addOrderFilters(fromWhere, values, filter, codes);
  if (Database::dialect(db) == SqlDialect::SQLite) return SqliteCurveTotals::run(db, fromWhere, values);
  std::optional<MoreParallelWorkers> workers;
  if (Database::dialect(db) == SqlDialect::PostgreSQL) workers.emplace(db);

  QSqlQuery query = runQuery(db,
                             QStringLiteral("SELECT C.CDFILIAL, C.CDPRODUTO, SUM(C.QTCONSUMIDA),"
                                            " SUM(C.QTCONSUMIDA * COALESCE(C.VLCUSTOUNIT, P.VLCUSTOUNIT)) ") +
                                 fromWhere + QStringLiteral(" GROUP BY C.CDFILIAL, C.CDPRODUTO"),
                             values, ConsumptionQuery::kSubjectLog, ConsumptionQuery::kSubjectUser);
  std::vector<ConsumptionTotal> rows;
  while (query.next())
    rows.push_back({query.value(0).toString(), query.value(1).toString(), number(query.value(2)), number(query.value(3))});
  checkFetched(query, ConsumptionQuery::kSubjectLog, ConsumptionQuery::kSubjectUser);
  if (workers) workers->done();
  return rows;
}
}  // namespace

std::vector<ConsumptionTotal> ConsumptionQuery::totals(QSqlDatabase& db, const ConsumptionFilter& filter,
                                                       const ScanOptions& options) {
  const QStringList codes = filter.branches.bindableCodes();
  const auto readProductsAfter = [&] {
    if (options.products) *options.products = products(db, filter);
  };
  if (!filter.branches.all && codes.isEmpty()) {
    if (options.startPeriod) *options.startPeriod = {};
    if (options.connectionsUsed) *options.connectionsUsed = 0;
    readProductsAfter();
    return {};
  }
  if (options.parallel && Database::dialect(db) == SqlDialect::SQLite && SqliteCurveScan::available(db)) {
    SqliteCurveScan::Request request;
    addOrderFilters(request.orderConditions, request.orderValues, filter, codes);
    addProductRange(request.productConditions, request.productValues, db, filter, QStringLiteral("P.CDARVPROD"));
    if (options.products) options.products->clear();
    return SqliteCurveScan::run(db, request, options);
  }
  if (options.parallel && Database::dialect(db) == SqlDialect::PostgreSQL && PgCurveScan::available(db)) {
    PgCurveScan::Request request;
    addOrderFilters(request.orderConditions, request.orderValues, filter, codes);
    addProductRange(request.productConditions, request.productValues, db, filter, QStringLiteral("P.CDARVPROD"));
    if (std::optional<std::vector<ConsumptionTotal>> rows = PgCurveScan::run(db, request, options)) {
      if (options.startPeriod) *options.startPeriod = startPeriod(db, filter);
      readProductsAfter();
      return std::move(*rows);
    }
  }
  if (options.connectionsUsed) *options.connectionsUsed = 0;
  std::vector<ConsumptionTotal> rows = oneStatement(db, filter, codes);
  if (options.startPeriod) *options.startPeriod = startPeriod(db, filter);
  readProductsAfter();
  return rows;
}

std::pair<QDate, QDate> ConsumptionQuery::startPeriod(QSqlDatabase& db, const ConsumptionFilter& filter) {
  const QStringList codes = filter.branches.bindableCodes();
  if (!filter.branches.all && codes.isEmpty()) return {};
  QString sql = QStringLiteral("SELECT MIN(O.DTINICIO), MAX(O.DTINICIO) FROM ORDEMPROD O WHERE 1 = 1");
  QVariantList values;
  addOrderFilters(sql, values, filter, codes);
  QSqlQuery query = runQuery(db, sql, values, QStringLiteral("production orders"), QStringLiteral("as ordens de produção"));
  std::pair<QDate, QDate> period;
  if (query.next()) period = {dateFromColumn(query.value(0)), dateFromColumn(query.value(1))};
  checkFetched(query, QStringLiteral("production orders"), QStringLiteral("as ordens de produção"));
  return period;
}

QHash<QString, ProductInfo> ConsumptionQuery::products(QSqlDatabase& db, const ConsumptionFilter& filter) {
  QString sql = QStringLiteral("SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE FROM PRODUTO WHERE 1 = 1");
  QVariantList values;
  addProductRange(sql, values, db, filter, QStringLiteral("CDARVPROD"));
  QSqlQuery query = runQuery(db, sql, values, QStringLiteral("products"), QStringLiteral("os produtos"));
  QHash<QString, ProductInfo> products;
  while (query.next()) {
    products.insert(query.value(0).toString(),
                    ProductInfo{query.value(1).toString(), query.value(2).toString(), query.value(3).toString()});
  }
  checkFetched(query, QStringLiteral("products"), QStringLiteral("os produtos"));
  return products;
}

QHash<QString, QString> ConsumptionQuery::branchNames(QSqlDatabase& db) {
  QSqlQuery query = runQuery(db, QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL"), {}, QStringLiteral("branches"),
                             QStringLiteral("as filiais"));
  QHash<QString, QString> names;
  while (query.next()) names.insert(query.value(0).toString(), query.value(1).toString());
  checkFetched(query, QStringLiteral("branches"), QStringLiteral("as filiais"));
  return names;
}
