/*
 * Checks the generated demo company: that a seed repeats its rows, that the data have the
 * proportions the reports rely on, that loading refuses filled tables, and that the engines agree.
 * The seed test sends the rows to a hashing sink and needs no database; the others build a
 * database and question it with SQL. The exact counts belong to the named sizes and default
 * fixture, so a change to the generator can require new numbers here.
 */
#include "DatabaseError.h"
#include "DemoData.h"
#include "TestDatabases.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Collects what the generator writes, as text, to compare runs.
class HashingSink final : public RowSink {
 public:
  // Table names are kept as a list beside the hash, so their order can be compared directly.
  void beginTable(const QString& table, const QStringList&) override { tables << table; }
  void row(const Cell* cells, int count) override {
    ++rows;
    for (int i = 0; i < count; ++i) {
      const Cell& c = cells[i];
      // Text, numbers and date are all hashed whatever kind of cell it is, so the sink need not
      // know which of them is in use.
      hash.addData(QByteArrayView(c.text.data(), static_cast<qsizetype>(c.text.size())));
      // Seventeen significant digits tell any two different doubles apart, so even the smallest
      // deviation between runs changes the digest.
      hash.addData(QByteArray::number(c.real, 'g', 17) + QByteArray::number(c.integer) + c.date.toString(Qt::ISODate).toLatin1());
    }
  }
  void endTable() override {}
  QByteArray digest() { return hash.result().toHex(); }

  QStringList tables;
  qint64 rows = 0;
  QCryptographicHash hash{QCryptographicHash::Sha256};
};

TEST(DemoData, SameSeedSameRowsOtherSeedOtherRows) {
  const auto size = *DemoData::namedSize(QStringLiteral("demo"));
  HashingSink a, b, c;
  DemoData::generate(7, size, a);
  DemoData::generate(7, size, b);
  DemoData::generate(8, size, c);
  EXPECT_EQ(a.digest(), b.digest());
  EXPECT_NE(a.digest(), c.digest());
  // The lists are compared position by position, so the order in which the tables are written
  // counts as well.
  EXPECT_EQ(a.tables, (QStringList{"FILIAL", "TABPICTURE", "PRODUTO", "ORDEMPROD", "LOTEESTQ", "CONSUMOOP"}));
}

// Returns the first column of the first row, or an invalid QVariant when there is none. That
// converts to 0, which many checks expect, so the EXPECT on exec is what exposes a statement that
// failed.
QVariant scalar(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " | " << sql.toStdString();
  return q.next() ? q.value(0) : QVariant();
}

TEST(DemoData, DemoCompanyHasTheShapeTheReportsNeed) {
  auto t = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite,
                                               {.size = *DemoData::namedSize(QStringLiteral("demo"))});
  const QSqlDatabase db = t->db();
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM FILIAL")).toInt(), 5);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM CONSUMOOP")).toInt(), 20000);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '3'")).toInt(), 600);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT DSMASCARA FROM TABPICTURE WHERE TPPICTURE = 0")).toString(), u"9.99.999;1;_");
  // Every tree code follows the mask of its level and hangs below an existing parent.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE CDNVPRODUTO = '3' AND "
                                      "CDARVPROD NOT GLOB '[0-9].[0-9][0-9].[0-9][0-9][0-9]'"))
                .toInt(),
            0);
  // The first four characters of a last-level code are its parent's code: 1.01.001 hangs below
  // 1.01.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM PRODUTO C WHERE C.CDNVPRODUTO = '3' AND NOT EXISTS "
                                      "(SELECT 1 FROM PRODUTO P WHERE P.CDARVPROD = substr(C.CDARVPROD, 1, 4))"))
                .toInt(),
            0);
  // Only last-level products have a kind; orders make main products of raw materials.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM PRODUTO WHERE (TPPRODUTO IS NULL) <> (CDNVPRODUTO <> '3')")).toInt(),
            0);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM ORDEMPROD O JOIN PRODUTO P ON P.CDPRODUTO = O.CDPRODUTO "
                                      "WHERE P.TPPRODUTO <> 'P'"))
                .toInt(),
            0);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM CONSUMOOP C JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO "
                                      "WHERE P.TPPRODUTO <> 'M'"))
                .toInt(),
            0);
  // References hold although the load ran without the checks.
  QSqlQuery fk(db);
  ASSERT_TRUE(fk.exec(QStringLiteral("PRAGMA foreign_key_check")));
  EXPECT_FALSE(fk.next()) << "dangling reference in table " << fk.value(0).toString().toStdString();
  // Orders over two years, some still open, and completion never before start.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT MIN(DTINICIO) || ' ' || MAX(DTINICIO) FROM ORDEMPROD")).toString(),
            u"2023-01-02 2024-12-31");
  EXPECT_GT(scalar(db, QStringLiteral("SELECT COUNT(*) FROM ORDEMPROD WHERE DTCONCLUSAO IS NULL")).toInt(), 0);
  // Open orders have no completion date; comparing NULL gives NULL, so they are not counted here.
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM ORDEMPROD WHERE DTCONCLUSAO < DTINICIO")).toInt(), 0);
  // Lots with several sub-lots, the same lot number in several branches, some returns.
  EXPECT_GT(scalar(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT CDFILIAL, NRLOTEESTQ FROM LOTEESTQ "
                                      "GROUP BY CDFILIAL, NRLOTEESTQ HAVING COUNT(*) > 1)"))
                .toInt(),
            0);
  // Counts lot numbers found in more than one branch, where the query above counts those repeated
  // within one branch.
  EXPECT_GT(scalar(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT NRLOTEESTQ FROM LOTEESTQ "
                                      "GROUP BY NRLOTEESTQ HAVING COUNT(DISTINCT CDFILIAL) > 1)"))
                .toInt(),
            0);
  // A return is stored as consumption with a negative quantity.
  EXPECT_GT(scalar(db, QStringLiteral("SELECT COUNT(*) FROM CONSUMOOP WHERE QTCONSUMIDA < 0")).toInt(), 0);
  // Losses are a small share of what is consumed.
  const double lossShare = scalar(db, QStringLiteral("SELECT SUM(QTPERDA) / SUM(QTCONSUMIDA) FROM CONSUMOOP")).toDouble();
  // Both bounds are shares of the net quantity, as returns lower the sum: losses must lie between
  // 0.5 and 10 percent.
  EXPECT_GT(lossShare, 0.005);
  EXPECT_LT(lossShare, 0.1);
}

TEST(DemoData, ConsumptionValueIsLongTailed) {
  auto t = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite,
                                               {.size = *DemoData::namedSize(QStringLiteral("demo"))});
  QSqlQuery q(t->db());
  // One value for each material, largest first; the sum over the top fifth depends on this order.
  ASSERT_TRUE(
      q.exec(QStringLiteral("SELECT SUM(QTCONSUMIDA * VLCUSTOUNIT) AS V FROM CONSUMOOP GROUP BY CDPRODUTO "
                            "ORDER BY V DESC")));
  std::vector<double> values;
  // Each value is stored and added to the total in one step, as emplace_back returns a reference
  // to the new element.
  double total = 0;
  while (q.next()) total += values.emplace_back(q.value(0).toDouble());
  // Also makes sure that a fifth of the list is not zero entries and that the total is not a sum
  // over nothing.
  ASSERT_GT(values.size(), 100u);
  double top = 0;
  // Integer division rounds the fifth down: 203 materials would give the first 40.
  for (std::size_t i = 0; i < values.size() / 5; ++i) top += values[i];
  EXPECT_GT(top / total, 0.7) << "the top fifth of the materials should carry most of the value (class A)";
  EXPECT_LT(top / total, 0.98) << "the tail should still carry some value (classes B and C)";
}

TEST(DemoData, RefusesTablesThatAlreadyHoldRowsAndKeepsThem) {
  auto t = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
  QSqlDatabase db = t->db();
  // The fixture comes already filled; its row count is taken before the refused load and must be
  // the same after it.
  const int before = scalar(db, QStringLiteral("SELECT COUNT(*) FROM CONSUMOOP")).toInt();
  EXPECT_THROW(DemoData::load(db, 2, *DemoData::namedSize(QStringLiteral("tiny"))), DatabaseError);
  EXPECT_EQ(scalar(db, QStringLiteral("SELECT COUNT(*) FROM CONSUMOOP")).toInt(), before);
}

class TinyFixtureOnEngine : public ::testing::TestWithParam<TestDatabases::Engine> {};

// The same seed gives the same company on every engine, dates and texts included.
TEST_P(TinyFixtureOnEngine, MatchesTheSQLiteFixture) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  // The reference is built separately even when the engine under test is SQLite, so that run
  // compares two independent loads.
  auto reference = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
  auto t = TestDatabases::TestDatabase::create(GetParam());
  // Without the ORDER BY each engine could return the same rows in a different sequence, and the
  // lists are compared line by line.
  const QString sql = QStringLiteral(
      "SELECT O.CDFILIAL, O.NRORDEMPROD, O.DTINICIO, O.DTCONCLUSAO, C.CDPRODUTO, C.NRLOTEESTQ, C.NRSUBLOTE, "
      "C.QTCONSUMIDA, P.NMPRODUTO FROM CONSUMOOP C JOIN ORDEMPROD O ON O.CDFILIAL = C.CDFILIAL AND "
      "O.NRORDEMPROD = C.NRORDEMPROD JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO "
      "ORDER BY O.CDFILIAL, O.NRORDEMPROD, C.CDPRODUTO, C.NRLOTEESTQ, C.NRSUBLOTE");
  // Turns each row into one line of text, so that differences between the drivers' value types do
  // not count as differences in the data.
  auto rows = [&](const QSqlDatabase& db) {
    QStringList out;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    while (q.next()) {
      QStringList r;
      // Nine is the number of columns selected above; positions 2 and 3 are the dates and 7 is the
      // quantity.
      for (int i = 0; i < 9; ++i) {
        const QVariant v = q.value(i);
        // NULL gets a mark of its own, so it cannot pass for an empty text. Dates become ISO text
        // and quantities get three decimals: 1.5 becomes "1.500".
        r << (v.isNull()           ? QStringLiteral("<null>")
              : (i == 2 || i == 3) ? v.toDate().toString(Qt::ISODate)
              : i == 7             ? QString::number(v.toDouble(), 'f', 3)
                                   : v.toString());
      }
      out << r.join(QLatin1Char('|'));
    }
    return out;
  };
  const QStringList expected = rows(reference->db());
  // The fixed count keeps two empty results from passing as equal.
  EXPECT_EQ(expected.size(), 60);
  EXPECT_EQ(rows(t->db()), expected);
}

// Runs the test once for each engine and names each run after it, so a failure shows which engine
// differs.
INSTANTIATE_TEST_SUITE_P(Engines, TinyFixtureOnEngine, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

}  // namespace
