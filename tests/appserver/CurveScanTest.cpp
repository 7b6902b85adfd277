// The curve's totals read the two ways the server can read them on SQLite (one statement on the
// call's connection, or the parallel scan of the consumption over several read connections)
// give the same groups and the same sums to the last bit, whatever the filters and whatever
// the stored values look like; and the parallel scan stops on every connection at its deadline.
#include "ConsumptionQuery.h"
#include "Database.h"
#include "FixtureCompany.h"
#include "HostileCurveFilters.h"
#include "RemoteError.h"
#include "SqliteCurveScan.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <tuple>

using TestDatabases::Engine;

namespace {
QDate day(int y, int m, int d) { return QDate(y, m, d); }

// Totals in a fixed order, with the sums' exact bits.
QStringList sorted(const std::vector<ConsumptionTotal>& totals) {
  QStringList rows;
  for (const ConsumptionTotal& t : totals)
    rows << QStringLiteral("%1|%2|%3|%4")
                .arg(t.branch, t.product, QString::number(t.quantity, 'g', 17), QString::number(t.value, 'g', 17));
  rows.sort();
  return rows;
}

// Products by code, in a fixed order, with the null texts told from the empty ones.
QStringList productsText(const QHash<QString, ProductInfo>& products) {
  const auto shown = [](const QString& t) { return t.isNull() ? QStringLiteral("<null>") : t; };
  QStringList rows;
  for (auto it = products.cbegin(); it != products.cend(); ++it)
    rows << QStringLiteral("%1|%2|%3|%4").arg(it.key(), shown(it->treeCode), shown(it->name), shown(it->unit));
  rows.sort();
  return rows;
}

void exec(QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
  QSqlQuery q(db);
  ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << " [" << sql.toStdString() << "]";
  for (const QVariant& v : values) q.addBindValue(v);
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " [" << sql.toStdString() << "]";
}

// Keys and values that only the SQLite file can hold, each a way for an in-memory match to part
// from the SQL join: order numbers stored as text, as a fraction and as a number beyond the
// integers; codes longer than the packed keys; a product code that is a blob with the bytes of
// a text code; a quantity and a cost stored as text; a missing quantity; a product's texts as
// blobs.
void addOddRows(QSqlDatabase& db) {
  exec(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
  const QString order = QStringLiteral(
      "INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO) VALUES (?, %1, '0000099', '2024-01-10', "
      "'2024-01-20')");
  exec(db, order.arg(QStringLiteral("'A12'")), {QStringLiteral("0001")});
  exec(db, order.arg(QStringLiteral("7.5")), {QStringLiteral("0001")});
  exec(db, order.arg(QStringLiteral("1e30")), {QStringLiteral("0002")});
  exec(db, order.arg(QStringLiteral("4")), {QStringLiteral("FILIAL-LONGA")});
  exec(db, order.arg(QStringLiteral("5")), {QStringLiteral("0001")});
  exec(db, order.arg(QStringLiteral("4000000000000")), {QStringLiteral("0003")});  // numbers far apart: no array per branch
  exec(db, QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, VLCUSTOUNIT) VALUES"
                          " ('0000011-codigo-longo', '1.01.006', 'Longo', '3', 4.0),"
                          " (CAST('0000012' AS BLOB), '1.01.007', 'Blob', '3', 3.0),"
                          " ('0000016', '1.01.008', 'Custo em texto', '3', 'abc')"));
  // Texts of the answer stored as blobs, one of them not UTF-8: named as the driver reads them.
  exec(db, QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, SGUNIDADE, CDNVPRODUTO, VLCUSTOUNIT) VALUES"
                          " ('0000017', CAST('1.01.009' AS BLOB), CAST('Nome em blob' AS BLOB), X'FF41', '3', 1.0)"));
  const QString consumption = QStringLiteral(
      "INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT) VALUES (?, %1, "
      "%2, 'L1', ?, %3, %4)");
  struct Row {
    const char *branch, *order, *product, *subLot, *quantity, *cost;
  };
  for (const Row& r : std::vector<Row>{
           {"0001", "'A12'", "'0000011'", "01", "3", "NULL"},
           {"0001", "'A12'", "'0000012'", "01", "2.5", "1.25"},
           {"0001", "7.5", "'0000012'", "01", "1", "7"},
           {"0001", "7.5", "'0000011-codigo-longo'", "01", "1", "NULL"},
           {"0002", "1e30", "'0000011'", "01", "2", "2"},
           {"FILIAL-LONGA", "4", "'0000011'", "01", "6", "NULL"},
           {"0001", "5", "CAST('0000012' AS BLOB)", "01", "10", "NULL"},
           {"0001", "5", "'0000012'", "02", "'7'", "'2.5'"},
           {"0001", "5", "'0000016'", "01", "4", "NULL"},
           {"0001", "5", "'0000011'", "01", "NULL", "3"},
           {"0001", "'5'", "'0000015'", "03", "1", "1"},                  // the text '5' is stored as the number 5
           {"0001", "CAST('A12' AS BLOB)", "'0000011'", "04", "1", "1"},  // a blob matches no text
           {"0001", "5", "'0000099x'", "01", "1", "1"},                   // no such product
           {"0003", "4000000000000", "'0000012'", "01", "3", "2"},
       })
    exec(db,
         consumption.arg(QLatin1StringView(r.order), QLatin1StringView(r.product), QLatin1StringView(r.quantity),
                         QLatin1StringView(r.cost)),
         {QString::fromLatin1(r.branch), QString::fromLatin1(r.subLot)});
  // Rowids at both ends of their range, which the split into ranges must still cover.
  exec(db, QStringLiteral(
               "INSERT INTO CONSUMOOP (rowid, CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT)"
               " VALUES (-9223372036854775808, '0001', 1, '0000011', 'L9', '01', 1000, 1),"
               " (9223372036854775807, '0001', 1, '0000011', 'L9', '02', 2000, 1)"));
  exec(db, QStringLiteral("INSERT INTO ORDEMPROD (rowid, CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO)"
                          " VALUES (9223372036854775807, '0004', 9, '0000099', '2024-01-03', '2024-01-04')"));
  exec(db,
       QStringLiteral("INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT)"
                      " VALUES ('0004', 9, '0000011', 'L9', '01', 7, 1)"));
  exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
}

// Rows against products whose codes are all texts of seven digits (the fixture's), which the
// scan then finds by the digits: codes that differ from one only in form (fewer digits, a blank,
// a blob of the same bytes, a digit of another script) must match nothing, as in the SQL join, and
// a code of seven digits with no product, inside or outside the products' numbers, too.
void addRowsAgainstDigitCodes(QSqlDatabase& db) {
  exec(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
  exec(db, QStringLiteral("INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO)"
                          " VALUES ('0001', 50, '0000099', '2024-01-12', '2024-01-22')"));
  const QString consumption = QStringLiteral(
      "INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT)"
      " VALUES ('0001', 50, %1, 'L5', '01', %2, %3)");
  for (const auto& [product, quantity, cost] : std::vector<std::tuple<const char*, const char*, const char*>>{
           {"'0000011'", "3", "NULL"},
           {"'0000013'", "2", "NULL"},  // neither the row nor the product has a cost
           {"'0000012'", "1.5", "0.3"},
           {"'000011'", "100", "1"},
           {"'00000011'", "100", "1"},
           {"'0000011 '", "100", "1"},
           {"' 000011'", "100", "1"},
           {"'00000' || char(0x0661) || '1'", "100", "1"},
           {"CAST('0000014' AS BLOB)", "100", "1"},
           {"'0000016'", "100", "1"},
           {"'0000000'", "100", "1"},
           {"'9999999'", "100", "1"},
       })
    exec(db, consumption.arg(QLatin1StringView(product), QLatin1StringView(quantity), QLatin1StringView(cost)));
  exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
}

// Many rows, so that the table's b-tree has interior pages over its leaves on small pages.
void addManyRows(QSqlDatabase& db, int rows) {
  exec(db, QStringLiteral("PRAGMA foreign_keys = OFF"));
  exec(db, QStringLiteral("INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO)"
                          " VALUES ('0001', 60, '0000099', '2024-01-05', '2024-01-25')"));
  exec(db,
       QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                      " INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT)"
                      " SELECT '0001', 60, '000001' || (1 + i % 6), 'M' || i, '01', i * 0.125, CASE WHEN i % 7 = 0 THEN NULL"
                      " ELSE i % 13 END FROM n")
           .arg(rows));
  exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
}

struct FilterCase {
  QString name;
  ConsumptionFilter filter;
};

std::vector<FilterCase> filterCases() {
  std::vector<FilterCase> cases;
  ConsumptionFilter base;
  base.productFrom = QStringLiteral("1.01.001");
  base.productTo = QStringLiteral("1.01.999");
  base.branches.all = true;
  base.completionFrom = day(2024, 1, 1);
  base.completionTo = day(2024, 1, 31);
  cases.push_back({QStringLiteral("the screen's defaults"), base});
  ConsumptionFilter all = base;
  all.allCompletionDates = true;
  all.productFrom.clear();
  all.productTo.clear();
  cases.push_back({QStringLiteral("everything"), all});
  ConsumptionFilter starts = all;
  starts.startFrom = day(2024, 1, 11);
  starts.startTo = day(2024, 12, 31);
  cases.push_back({QStringLiteral("start dates"), starts});
  ConsumptionFilter march = base;
  march.completionFrom = day(2024, 2, 1);
  march.completionTo = day(2024, 3, 31);
  march.branches = BranchSelection::fromList(QStringLiteral("0001"));
  cases.push_back({QStringLiteral("a completion range and a branch"), march});
  ConsumptionFilter someBranches = all;
  someBranches.branches = BranchSelection::fromList(QStringLiteral("0004,0001,FILIAL-LONGA"));
  cases.push_back({QStringLiteral("a branch list"), someBranches});
  ConsumptionFilter products = all;
  products.productFrom = QStringLiteral("1.01.002");
  products.productTo = QStringLiteral("1.01.007");
  cases.push_back({QStringLiteral("a product range"), products});
  for (NamedCurveFilter& hostile : hostileCurveFilters(all)) cases.push_back({hostile.name, hostile.filter});
  return cases;
}

class CurveScan : public testing::Test {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(Engine::SQLite);
    database_ = TestDatabases::TestDatabase::create(Engine::SQLite, {.withDemoData = false});
    db_ = database_->db();
    FixtureCompany::load(db_);
  }
  // The totals, and with them the period of the orders' starts as one text.
  std::vector<ConsumptionTotal> totals(const ConsumptionFilter& filter, bool parallel, int threads = 0, QString* period = nullptr,
                                       QHash<QString, ProductInfo>* products = nullptr) {
    ConsumptionQuery::ScanOptions options;
    options.parallel = parallel;
    options.threads = threads;
    options.products = products;
    std::pair<QDate, QDate> starts;
    if (period) options.startPeriod = &starts;
    std::vector<ConsumptionTotal> rows = ConsumptionQuery::totals(db_, filter, options);
    if (period) *period = starts.first.toString(Qt::ISODate) + u'|' + starts.second.toString(Qt::ISODate);
    return rows;
  }
  void expectBothWaysAgree(const std::vector<FilterCase>& cases) {
    for (const FilterCase& c : cases) {
      QString plainPeriod, period;
      const QStringList plain = sorted(totals(c.filter, false, 0, &plainPeriod));
      for (int threads : {1, 3, 8}) {
        EXPECT_EQ(sorted(totals(c.filter, true, threads, &period)), plain)
            << c.name.toStdString() << ", " << threads << " threads";
        EXPECT_EQ(period, plainPeriod) << c.name.toStdString() << ", " << threads << " threads";
      }
      // The products the scan read with the totals are those a statement of their own reads.
      QHash<QString, ProductInfo> products;
      EXPECT_EQ(sorted(totals(c.filter, true, 0, nullptr, &products)), plain) << c.name.toStdString();
      EXPECT_EQ(productsText(products), productsText(ConsumptionQuery::products(db_, c.filter))) << c.name.toStdString();
    }
  }

  std::unique_ptr<TestDatabases::TestDatabase> database_;
  QSqlDatabase db_;
};
}  // namespace

TEST_F(CurveScan, GivesThePlainTotalsForEveryFilterAndHostileValue) {
  ASSERT_TRUE(SqliteCurveScan::available(db_));
  // The crafted company as the curve's tests know it, before the odd rows come.
  EXPECT_EQ(sorted(totals(filterCases().front().filter, true, 3)),
            QStringList({"0001|0000011|30|60", "0001|0000012|20|20", "0001|0000015|20|20", "0002|0000011|5|10",
                         "0003|0000011|5|10", "0003|0000012|-10|-10", "0004|0000011|10|20", "0004|0000012|50|50",
                         "0004|0000014|-1|-5", "0005|0000011|4|12", "0005|0000012|10|10", "0005|0000013|10|0"}));
  expectBothWaysAgree(filterCases());
  addOddRows(db_);
  expectBothWaysAgree(filterCases());
}

TEST_F(CurveScan, MatchesCodesOfDigitsAsTheJoinDoes) {
  addRowsAgainstDigitCodes(db_);
  const QStringList plain = sorted(totals(filterCases().front().filter, false));
  // The product's cost where the row has none, and no value where neither has one.
  EXPECT_TRUE(plain.contains(QStringLiteral("0001|0000011|33|66"))) << plain.join(u' ').toStdString();
  EXPECT_TRUE(plain.contains(QStringLiteral("0001|0000013|2|0"))) << plain.join(u' ').toStdString();
  expectBothWaysAgree(filterCases());
}

TEST_F(CurveScan, GivesThePlainTotalsOnTheDemoCompany) {
  db_ = QSqlDatabase();
  database_.reset();
  database_ = TestDatabases::TestDatabase::create(Engine::SQLite, {.size = *DemoData::namedSize(QStringLiteral("demo"))});
  db_ = database_->db();
  std::vector<FilterCase> cases = {filterCases().at(1)};
  cases.back().filter.allCompletionDates = false;
  cases.back().filter.completionFrom = day(2023, 3, 1);
  cases.back().filter.completionTo = day(2024, 10, 31);
  cases.push_back(filterCases().at(1));
  const QStringList plain = sorted(totals(cases.front().filter, false));
  EXPECT_GT(plain.size(), 1000);
  expectBothWaysAgree(cases);
}

// The scan reads the consumption from the table's pages: on pages of every size, over a tree of
// several levels, and with rows it leaves to SQL (a row too long for its page, whose end lies on
// overflow pages; rows written before a column was added, which read as the column's default),
// the totals are still those of the join.
TEST_F(CurveScan, ReadsTheTablesPagesAsTheJoinDoes) {
  std::vector<FilterCase> cases = filterCases();
  cases.resize(3);
  addManyRows(db_, 3000);
  exec(db_, QStringLiteral("PRAGMA foreign_keys = OFF"));
  exec(db_,
       QStringLiteral("INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT)"
                      " VALUES ('0001', 60, '0000011', ?, '01', 1.5, 2), ('0001', 60, '0000012', ?, '01', 2.5, NULL)"),
       {QString(70000, u'L'), QString(3000, u'M')});
  exec(db_, QStringLiteral("PRAGMA foreign_keys = ON"));
  for (int pageSize : {512, 65536, 4096}) {
    exec(db_, QStringLiteral("PRAGMA page_size = %1").arg(pageSize));
    exec(db_, QStringLiteral("VACUUM"));
    {
      QSqlQuery q(db_);
      ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA page_size")) && q.next());
      ASSERT_EQ(q.value(0).toInt(), pageSize);
    }
    SCOPED_TRACE(pageSize);
    expectBothWaysAgree(cases);
  }
  // The cost column added after the rows: the old rows hold one column fewer.
  exec(db_, QStringLiteral("PRAGMA foreign_keys = OFF"));
  exec(db_, QStringLiteral("CREATE TABLE CONSUMO_SEM_CUSTO AS SELECT CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE,"
                           " QTPREVISTA, QTCONSUMIDA, QTPERDA FROM CONSUMOOP"));
  exec(db_, QStringLiteral("DELETE FROM CONSUMOOP"));
  exec(db_, QStringLiteral("ALTER TABLE CONSUMOOP DROP COLUMN VLCUSTOUNIT"));
  exec(db_, QStringLiteral("INSERT INTO CONSUMOOP SELECT * FROM CONSUMO_SEM_CUSTO"));
  exec(db_, QStringLiteral("ALTER TABLE CONSUMOOP ADD COLUMN VLCUSTOUNIT DOUBLE PRECISION DEFAULT 2.5"));
  exec(db_, QStringLiteral("UPDATE CONSUMOOP SET VLCUSTOUNIT = 4 WHERE rowid % 5 = 0"));
  exec(db_, QStringLiteral("PRAGMA foreign_keys = ON"));
  const QStringList plain = sorted(totals(cases.at(1).filter, false));
  EXPECT_TRUE(std::any_of(plain.begin(), plain.end(), [](const QString& row) { return row.startsWith(u"0001|000001"); }));
  expectBothWaysAgree(cases);
}

TEST_F(CurveScan, InWalModeTheCallsOwnConnectionReadsItAlone) {
  exec(db_, QStringLiteral("PRAGMA journal_mode = WAL"));
  EXPECT_FALSE(SqliteCurveScan::available(db_));
  EXPECT_EQ(sorted(totals(filterCases().front().filter, true)).size(), 12);
}

// Past the deadline every read connection stops and lets go of the file: a writer gets the
// whole database at once afterwards, which it cannot while any reader still holds it.
TEST_F(CurveScan, StopsEveryReadConnectionAtTheDeadline) {
  ConsumptionQuery::ScanOptions options;
  options.threads = 4;
  options.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  try {
    ConsumptionQuery::totals(db_, filterCases().at(1).filter, options);
    FAIL() << "a scan past its deadline gave an answer";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("Falha ao consultar o consumo da produção: a consulta foi interrompida."));
  }
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open_v2(database_->profile().file.toUtf8().constData(), &writer, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(
      sqlite3_exec(writer, "BEGIN EXCLUSIVE; DELETE FROM CONSUMOOP WHERE QTCONSUMIDA < 0; COMMIT", nullptr, nullptr, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(writer);
  sqlite3_close(writer);
  // And the call's connection reads again.
  EXPECT_EQ(sorted(totals(filterCases().at(1).filter, true, 2)), sorted(totals(filterCases().at(1).filter, false)));
}
