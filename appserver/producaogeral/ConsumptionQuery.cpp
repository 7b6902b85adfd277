#include "ConsumptionQuery.h"

#include "Database.h"
#include "SqlRun.h"
#include "SqliteCurveTotals.h"

namespace {
const QString kSubjectLog = QStringLiteral("production consumption");
const QString kSubjectUser = QStringLiteral("o consumo da produção");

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
}  // namespace

std::vector<ConsumptionTotal> ConsumptionQuery::totals(QSqlDatabase& db, const ConsumptionFilter& filter) {
  QStringList codes;
  if (!filter.branches.all) {
    codes = filter.branches.bindableCodes();
    if (codes.isEmpty()) return {};
  }
  QString fromWhere = QStringLiteral(
      "FROM CONSUMOOP C"
      " JOIN ORDEMPROD O ON O.CDFILIAL = C.CDFILIAL AND O.NRORDEMPROD = C.NRORDEMPROD"
      " JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO"
      " WHERE 1 = 1");
  QVariantList values;
  addProductRange(fromWhere, values, db, filter, QStringLiteral("P.CDARVPROD"));
  if (filter.startFrom.isValid()) {
    fromWhere += QStringLiteral(" AND O.DTINICIO >= ?");
    values << filter.startFrom;
  }
  if (filter.startTo.isValid()) {
    fromWhere += QStringLiteral(" AND O.DTINICIO <= ?");
    values << filter.startTo;
  }
  if (!filter.allCompletionDates) {
    fromWhere += QStringLiteral(" AND O.DTCONCLUSAO IS NOT NULL");
    if (filter.completionFrom.isValid()) {
      fromWhere += QStringLiteral(" AND O.DTCONCLUSAO >= ?");
      values << filter.completionFrom;
    }
    if (filter.completionTo.isValid()) {
      fromWhere += QStringLiteral(" AND O.DTCONCLUSAO <= ?");
      values << filter.completionTo;
    }
  }
  if (!filter.branches.all) {
    fromWhere += QStringLiteral(" AND C.CDFILIAL IN (%1)").arg(placeholders(codes.size()));
    for (const QString& code : codes) values << code;
  }
  if (Database::dialect(db) == SqlDialect::SQLite) return SqliteCurveTotals::run(db, fromWhere, values);

  QSqlQuery query = runQuery(db,
                             QStringLiteral("SELECT C.CDFILIAL, C.CDPRODUTO, SUM(C.QTCONSUMIDA), SUM(C.QTCONSUMIDA * C.VLCUSTOUNIT),"
                                            " SUM(CASE WHEN C.VLCUSTOUNIT IS NULL THEN C.QTCONSUMIDA ELSE 0 END),"
                                            " MIN(O.DTINICIO), MAX(O.DTINICIO) ") +
                                 fromWhere + QStringLiteral(" GROUP BY C.CDFILIAL, C.CDPRODUTO"),
                             values, kSubjectLog, kSubjectUser);
  std::vector<ConsumptionTotal> rows;
  while (query.next()) {
    ConsumptionTotal t;
    t.branch = query.value(0).toString();
    t.product = query.value(1).toString();
    t.quantity = number(query.value(2));
    t.costedValue = number(query.value(3));
    t.uncostedQuantity = number(query.value(4));
    t.firstStart = dateFromColumn(query.value(5));
    t.lastStart = dateFromColumn(query.value(6));
    rows.push_back(std::move(t));
  }
  checkFetched(query, kSubjectLog, kSubjectUser);
  return rows;
}

std::map<QString, ProductInfo> ConsumptionQuery::products(QSqlDatabase& db, const ConsumptionFilter& filter) {
  QString sql = QStringLiteral("SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, VLCUSTOUNIT FROM PRODUTO WHERE 1 = 1");
  QVariantList values;
  addProductRange(sql, values, db, filter, QStringLiteral("CDARVPROD"));
  QSqlQuery query = runQuery(db, sql, values, QStringLiteral("products"), QStringLiteral("os produtos"));
  std::map<QString, ProductInfo> products;
  while (query.next()) {
    ProductInfo p{query.value(1).toString(), query.value(2).toString(), query.value(3).toString(), std::nullopt};
    if (!query.value(4).isNull()) p.unitCost = query.value(4).toDouble();
    products.emplace(query.value(0).toString(), std::move(p));
  }
  checkFetched(query, QStringLiteral("products"), QStringLiteral("os produtos"));
  return products;
}

std::map<QString, QString> ConsumptionQuery::branchNames(QSqlDatabase& db) {
  QSqlQuery query = runQuery(db, QStringLiteral("SELECT CDFILIAL, NMFILIAL FROM FILIAL"), {}, QStringLiteral("branches"),
                             QStringLiteral("as filiais"));
  std::map<QString, QString> names;
  while (query.next()) names.emplace(query.value(0).toString(), query.value(1).toString());
  checkFetched(query, QStringLiteral("branches"), QStringLiteral("as filiais"));
  return names;
}
