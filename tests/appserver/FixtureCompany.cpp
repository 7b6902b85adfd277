/*
 * Fills an empty schema with the fixture's branches, products, production orders, lots and
 * consumption, all inside one transaction that is committed at the end. Each row goes through one
 * helper that binds values by position and throws on the first failure, so the commit is reached
 * only when every insert worked. Rows that others refer to are inserted first, with consumption
 * last. The quantities, costs and dates are chosen together: tests compare exact totals,
 * percentages and periods, so changing one row can shift several expected results.
 */
#include "FixtureCompany.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <stdexcept>

namespace {
// Values are bound by position, so their order and number must follow the question marks of the
// statement. Errors carry the driver's text and the statement itself.
void insert(QSqlDatabase& db, const QString& sql, const QVariantList& values) {
  QSqlQuery q(db);
  if (!q.prepare(sql)) throw std::runtime_error(("prepare failed: " + q.lastError().text() + " [" + sql + "]").toStdString());
  for (const QVariant& v : values) q.addBindValue(v);
  if (!q.exec()) throw std::runtime_error(("insert failed: " + q.lastError().text() + " [" + sql + "]").toStdString());
}

// A null that still knows its type, so the driver binds NULL as text, number or date to suit the
// column.
QVariant none(QMetaType::Type type) { return QVariant(QMetaType(type)); }
QDate day(int y, int m, int d) { return QDate(y, m, d); }
}  // namespace

void FixtureCompany::load(QSqlDatabase& db) {
  if (!db.transaction()) throw std::runtime_error("cannot begin the fixture transaction");
  const QString filial = QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)");
  for (const auto& [code, name] : std::vector<std::pair<QString, QString>>{{"0001", "Matriz São Paulo"},
                                                                           {"0002", "Filial Campinas"},
                                                                           {"0003", "Filial Curitiba"},
                                                                           {"0004", "Filial Belo Horizonte"},
                                                                           {"0005", "Filial Porto Alegre"}})
    insert(db, filial, {code, name});

  // The tree code holds the hierarchy: 1 contains 1.01, which contains 1.01.001. The upper two
  // levels are groups without unit, cost or type.
  const QString produto = QStringLiteral(
      "INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, SGUNIDADE, VLCUSTOUNIT, TPPRODUTO) VALUES (?, ?, ?, ?, "
      "?, ?, ?)");
  const QVariant noText = none(QMetaType::QString), noCost = none(QMetaType::Double);
  insert(db, produto, {"0000001", "1", "Matérias-primas", "1", noText, noCost, noText});
  insert(db, produto, {"0000002", "1.01", "Ingredientes", "2", noText, noCost, noText});
  insert(db, produto, {"0000011", "1.01.001", "Farinha de Trigo", "3", "KG", 2.0, "M"});
  insert(db, produto, {"0000012", "1.01.002", "Açúcar Refinado", "3", "KG", 1.0, "M"});
  // The only raw material without a cost of its own. When its consumption has none either, the
  // curve values it at 0.
  insert(db, produto, {"0000013", "1.01.003", "Fermento Biológico", "3", "UN", noCost, "M"});
  insert(db, produto, {"0000014", "1.01.004", "Manteiga", "3", "KG", 5.0, "M"});
  insert(db, produto, {"0000015", "1.01.005", "Sal Refinado", "3", "KG", 1.0, "M"});
  insert(db, produto, {"0000090", "9", "Produtos Acabados", "1", noText, noCost, noText});
  insert(db, produto, {"0000091", "9.99", "Pães", "2", noText, noCost, noText});
  // The product every order makes. Its code 9.99.999 lies outside the range 1.01.001 to 1.01.999
  // that the curve tests request by default.
  insert(db, produto, {"0000099", "9.99.999", "Pão Francês", "3", "UN", 1.0, "P"});

  // Order numbers start again at 1 in each branch, so an order is identified by branch and number
  // together.
  const QString ordem = QStringLiteral(
      "INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO, QTPLANEJADA, QTPRODUZIDA) VALUES (?, ?, "
      "?, ?, ?, ?, ?)");
  // A null completion date marks an order still in progress; a completion range leaves it out.
  const QVariant open = none(QMetaType::QDate);
  insert(db, ordem, {"0001", 1, "0000099", day(2024, 1, 10), day(2024, 1, 20), 100.0, 100.0});
  insert(db, ordem, {"0001", 2, "0000099", day(2024, 1, 12), open, 100.0, 0.0});
  insert(db, ordem, {"0001", 3, "0000099", day(2024, 2, 20), day(2024, 3, 5), 100.0, 90.0});
  // Of the orders completed in January this one starts first, on the 8th, and the one of branch
  // 0005 last, on the 15th. The curve reports those two dates as its period when no start dates
  // are given.
  insert(db, ordem, {"0002", 1, "0000099", day(2024, 1, 8), day(2024, 1, 18), 10.0, 10.0});
  insert(db, ordem, {"0003", 1, "0000099", day(2024, 1, 10), day(2024, 1, 20), 10.0, 10.0});
  insert(db, ordem, {"0004", 1, "0000099", day(2024, 1, 11), day(2024, 1, 21), 10.0, 10.0});
  insert(db, ordem, {"0005", 1, "0000099", day(2024, 1, 15), day(2024, 1, 25), 10.0, 10.0});

  const QString lote = QStringLiteral("INSERT INTO LOTEESTQ (CDFILIAL, NRLOTEESTQ, NRSUBLOTE, CDPRODUTO) VALUES (?, ?, ?, ?)");
  insert(db, lote, {"0001", "L1", "01", "0000011"});
  insert(db, lote, {"0001", "L1", "02", "0000011"});
  insert(db, lote, {"0002", "L2", "01", "0000012"});
  // The trailing blank belongs to the lot number and must survive as stored.
  insert(db, lote, {"0002", "L7 ", "01", "0000012"});
  insert(db, lote, {"0003", "L1", "01", "0000011"});
  insert(db, lote, {"0004", "L4", "01", "0000014"});
  insert(db, lote, {"0004", "L4", "02", "0000014"});
  insert(db, lote, {"0005", "L5", "01", "0000013"});

  const QString consumo = QStringLiteral(
      "INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTPREVISTA, QTCONSUMIDA, QTPERDA, "
      "VLCUSTOUNIT)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The cost is a QVariant so that it can be null, which makes the curve fall back on the
  // product's cost.
  struct Row {
    const char* branch;
    int order;
    const char* product;
    const char* lot;
    const char* subLot;
    double quantity;
    QVariant cost;
  };
  // Worked totals for January: branch 0002 has 5 x 2 = 10. Branch 0003 has 5 x 2 - 10 x 1 = 0. In
  // branch 0004 the flour gives 10 x 2 = 20, the sugar 50 and the butter (3 - 4) x 5 = -5 over two
  // sub-lots, 65 in all.
  const std::vector<Row> rows{
      {"0001", 1, "0000011", "L1", "01", 30, noCost},  // the product's cost 2.0: 60
      {"0001", 1, "0000012", "L1", "01", 20, 1.0},     // 20
      {"0001", 1, "0000015", "L1", "01", 20, noCost},  // 20
      {"0001", 1, "0000099", "L1", "01", 1000, 1.0},   // outside the product range
      {"0001", 2, "0000011", "L1", "02", 100, 2.0},    // order not completed
      {"0001", 3, "0000012", "L1", "02", 100, 1.0},    // completed in March
      {"0002", 1, "0000011", "L2", "01", 5, 2.0},     {"0003", 1, "0000011", "L1", "01", 5, 2.0},
      {"0003", 1, "0000012", "L1", "01", -10, 1.0},   {"0004", 1, "0000011", "L4", "01", 10, noCost},
      {"0004", 1, "0000012", "L4", "01", 50, 1.0},    {"0004", 1, "0000014", "L4", "01", 3, 5.0},
      {"0004", 1, "0000014", "L4", "02", -4, 5.0},    {"0005", 1, "0000013", "L5", "01", 10, noCost},  // no cost anywhere
      {"0005", 1, "0000012", "L5", "01", 10, noCost},  // the product's cost 1.0: 10
      {"0005", 1, "0000011", "L5", "01", 4, 3.0},      // its own cost beats the product's: 12
  };
  // The same quantity is bound twice, as planned and as consumed, and the loss is 0 in every row.
  for (const Row& r : rows)
    insert(db, consumo, {r.branch, r.order, r.product, r.lot, r.subLot, r.quantity, r.quantity, 0.0, r.cost});
  if (!db.commit()) throw std::runtime_error("cannot commit the fixture: " + db.lastError().text().toStdString());
}
