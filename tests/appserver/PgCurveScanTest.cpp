// On PostgreSQL the server reads the curve's totals from ranges of the consumption's pages over
// several connections. Whatever the split, the totals are those of the plain statement: to the
// last bit where the plain statement's own sums are exact in any order, and to the six decimals
// the answer carries where they are not; a value out of range fails both ways alike, and a scan
// past its deadline stops and leaves the call's connection as it found it.
#include "AbcCurve.h"
#include "ConsumptionQuery.h"
#include "FixtureCompany.h"
#include "HostileCurveFilters.h"
#include "PgCurveScan.h"
#include "PgFurtherConnections.h"
#include "RemoteError.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <thread>

using TestDatabases::Engine;

namespace {
QStringList pgTotalsText(const std::vector<ConsumptionTotal>& totals, bool rounded = false) {
  QStringList rows;
  for (const ConsumptionTotal& t : totals) {
    const double q = rounded ? AbcCurve::roundValue(t.quantity) : t.quantity;
    const double v = rounded ? AbcCurve::roundValue(t.value) : t.value;
    rows << QStringLiteral("%1|%2|%3|%4").arg(t.branch, t.product, QString::number(q, 'g', 17), QString::number(v, 'g', 17));
  }
  rows.sort();
  return rows;
}

void pgRun(QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " [" << sql.toStdString() << "]";
}

// Rows whose quantities and costs are binary fractions of many decimal places (so every sum of
// them is exact in any order), negative, NULL, several lots of the same order and raw material;
// keys that only look alike (a trailing blank), codes of several bytes per character, one longer
// than a short key holds, order numbers far apart and below zero, and rows that match nothing.
void addAwkwardRows(QSqlDatabase& db) {
  // The rows are written without their parents' checks, as only the joins matter here.
  pgRun(db, QStringLiteral("SET session_replication_role = replica"));
  pgRun(db, QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, VLCUSTOUNIT) VALUES"
                           " ('çãõ😀😀😀😀😀éü', '1.01.050', 'Longo', '3', 0.0078125),"
                           " ('0000011 ', '1.01.051', 'Com branco', '3', NULL)"));
  pgRun(db, QStringLiteral("INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO) VALUES"
                           " ('0001', 7000, '0000099', '2024-01-10', '2024-01-20'),"
                           " ('😀😀😀😀', 1, '0000099', '2024-01-11', '2024-01-21'),"
                           " ('0002', 2000000000, '0000099', '2024-01-12', '2024-01-22'),"
                           " ('0003', -5, '0000099', '2024-01-13', '2024-01-23')"));
  pgRun(db, QStringLiteral(
                "INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT) VALUES"
                " ('0001', 7000, '0000011', 'L1', '01', 1.0009765625, 3.25),"
                " ('0001', 7000, '0000011', 'L1', '02', 7.75, 0.1171875),"
                " ('0001', 7000, '0000011', 'L1', '03', -2.0009765625, NULL),"
                " ('0001', 7000, '0000012', 'L1', '01', -0.5009765625, NULL),"
                " ('0001', 7000, '0000011 ', 'L1', '01', 2, NULL),"
                " ('0001', 7000, '0000099x', 'L1', '01', 1, 1),"
                " ('0001', 7001, '0000011', 'L1', '01', 1, 1),"
                " ('000 ', 7000, '0000011', 'L1', '01', 1, 1),"
                " ('😀😀😀😀', 1, 'çãõ😀😀😀😀😀éü', 'L1', '01', 0.125, NULL),"
                " ('😀😀😀😀', 1, 'çãõ😀😀😀😀😀éü', 'L1', '02', 1099511627776.5, -0.25),"
                " ('0002', 2000000000, '0000011', 'L1', '01', NULL, 1.5),"
                " ('0002', 2000000000, '0000012', 'L1', '01', 3.5, NULL),"
                " ('0003', -5, '0000012', 'L1', '01', 0.001953125, 0.0009765625),"
                // Codes that only look like a product's digits: fewer, more, a sign, other digits.
                " ('0001', 7000, '000011', 'L1', '01', 1, 1),"
                " ('0001', 7000, '00000011', 'L1', '01', 1, 1),"
                " ('0001', 7000, '+000011', 'L1', '01', 1, 1),"
                " ('0001', 7000, '٠٠٠٠٠١١', 'L1', '01', 1, 1),"
                " ('0001', 7000, '0000016', 'L1', '01', 1, 1)"));
  pgRun(db, QStringLiteral("SET session_replication_role = DEFAULT"));
}

std::vector<ConsumptionFilter> pgFilters() {
  std::vector<ConsumptionFilter> filters;
  ConsumptionFilter base;
  base.productFrom = QStringLiteral("1.01.001");
  base.productTo = QStringLiteral("1.01.999");
  base.branches.all = true;
  base.completionFrom = QDate(2024, 1, 1);
  base.completionTo = QDate(2024, 1, 31);
  filters.push_back(base);
  ConsumptionFilter all = base;
  all.allCompletionDates = true;
  all.productFrom.clear();
  all.productTo.clear();
  filters.push_back(all);
  ConsumptionFilter starts = all;
  starts.startFrom = QDate(2024, 1, 11);
  starts.startTo = QDate(2024, 12, 31);
  filters.push_back(starts);
  ConsumptionFilter someBranches = all;
  someBranches.branches = BranchSelection::fromList(QStringLiteral("0004,0001,😀😀😀😀"));
  filters.push_back(someBranches);
  ConsumptionFilter products = all;
  products.productFrom = QStringLiteral("1.01.002");
  products.productTo = QStringLiteral("1.01.050");
  filters.push_back(products);
  // Every product in range has a code of seven digits (read from an array by the digits).
  ConsumptionFilter digitCodes = all;
  digitCodes.productTo = QStringLiteral("1.01.049");
  filters.push_back(digitCodes);
  for (NamedCurveFilter& hostile : hostileCurveFilters(all)) filters.push_back(hostile.filter);
  return filters;
}

class PgCurveScanTest : public testing::Test {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(Engine::PostgreSQL);
    database_ = TestDatabases::TestDatabase::create(Engine::PostgreSQL, {.withDemoData = false});
    db_ = database_->db();
    FixtureCompany::load(db_);
  }
  std::vector<ConsumptionTotal> totals(const ConsumptionFilter& filter, bool parallel, int threads = 0,
                                       int* connections = nullptr, QString* period = nullptr) {
    ConsumptionQuery::ScanOptions options;
    options.parallel = parallel;
    options.threads = threads;
    options.connectionsUsed = connections;
    std::pair<QDate, QDate> starts;
    if (period) options.startPeriod = &starts;
    std::vector<ConsumptionTotal> rows = ConsumptionQuery::totals(db_, filter, options);
    if (period) *period = starts.first.toString(Qt::ISODate) + u'|' + starts.second.toString(Qt::ISODate);
    return rows;
  }
  // Every filter read in ranges over 1, 3 and 8 connections and by the rows' count, against the
  // plain statement (rounded as the answer carries them, or to the last bit); where the plain
  // statement fails, the scan fails with the same words to the user.
  void expectThePlainTotals(bool rounded) {
    for (const ConsumptionFilter& f : pgFilters()) {
      const std::string name = (f.productFrom + u'|' + f.productTo + u'|' + f.branches.normalizedList()).toStdString();
      QString plainPeriod, period, plainError;
      QStringList plain;
      try {
        plain = pgTotalsText(totals(f, false, 0, nullptr, &plainPeriod), rounded);
      } catch (const RemoteError& e) {
        plainError = e.userText();
      }
      for (int threads : {1, 3, 8, 0}) {
        int connections = -1;
        try {
          EXPECT_EQ(pgTotalsText(totals(f, true, threads, &connections, &period), rounded), plain)
              << name << ", " << threads << " connections";
          EXPECT_TRUE(plainError.isEmpty()) << name << ": only the plain statement failed: " << plainError.toStdString();
          if (f.branches.all || !f.branches.bindableCodes().isEmpty()) {
            EXPECT_EQ(connections, threads ? threads : 1) << name;
          }
          EXPECT_EQ(period, plainPeriod) << name;
        } catch (const RemoteError& e) {
          EXPECT_EQ(e.userText(), plainError) << name << ": " << e.logText().toStdString();
        }
        EXPECT_TRUE(PgCurveScan::available(db_)) << name;
      }
    }
  }

  // The backends of the company's database other than the call's connection, in order.
  QStringList otherSessions() {
    QSqlQuery q(db_);
    EXPECT_TRUE(
        q.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
                              " AND pid <> pg_backend_pid() ORDER BY pid")));
    QStringList pids;
    while (q.next()) pids << q.value(0).toString();
    return pids;
  }
  // otherSessions() once it has come to `count` (a backend leaves a moment after its close).
  QStringList otherSessionsWhen(qsizetype count) {
    QStringList pids = otherSessions();
    for (int i = 0; i < 100 && pids.size() != count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pids = otherSessions();
    }
    return pids;
  }

  std::unique_ptr<TestDatabases::TestDatabase> database_;
  QSqlDatabase db_;
};
}  // namespace

TEST_F(PgCurveScanTest, GivesThePlainTotalsToTheLastBitForEveryFilterAndHostileValue) {
  ASSERT_TRUE(PgCurveScan::available(db_));
  EXPECT_EQ(pgTotalsText(totals(pgFilters().front(), true, 3)),
            QStringList({"0001|0000011|30|60", "0001|0000012|20|20", "0001|0000015|20|20", "0002|0000011|5|10",
                         "0003|0000011|5|10", "0003|0000012|-10|-10", "0004|0000011|10|20", "0004|0000012|50|50",
                         "0004|0000014|-1|-5", "0005|0000011|4|12", "0005|0000012|10|10", "0005|0000013|10|0"}));
  addAwkwardRows(db_);
  const QStringList all = pgTotalsText(totals(pgFilters().at(1), true, 3));
  // A code with a trailing blank is a product of its own, and codes of several bytes per character
  // (one longer than a short key holds) match as the join matches them.
  EXPECT_TRUE(all.contains(QStringLiteral("0001|0000011 |2|0"))) << all.join(u' ').toStdString();
  EXPECT_TRUE(all.contains(QStringLiteral("😀😀😀😀|çãõ😀😀😀😀😀éü|1099511627776.625|-274877906944.12402")))
      << all.join(u' ').toStdString();
  expectThePlainTotals(false);
  // And the call's connection is left without a transaction of the scan's.
  EXPECT_TRUE(PgCurveScan::available(db_));
}

TEST_F(PgCurveScanTest, GivesThePlainTotalsOfManyDecimalsAsTheAnswerCarriesThem) {
  pgRun(db_, QStringLiteral("SET session_replication_role = replica"));
  pgRun(db_, QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, VLCUSTOUNIT)"
                            " SELECT 'Q' || lpad(j::text, 6, '0'), '1.01.' || (200 + j), 'Produto ' || j, '3',"
                            " CASE WHEN j % 4 = 0 THEN NULL ELSE j / 3.0 END FROM generate_series(1, 50) j"));
  pgRun(db_, QStringLiteral("INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO)"
                            " SELECT '0001', 1000 + i, '0000099', DATE '2024-01-02' + i % 25, DATE '2024-01-05' + i % 25"
                            " FROM generate_series(1, 400) i"));
  pgRun(db_,
        QStringLiteral("INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT)"
                       " SELECT '0001', 1000 + i % 400, 'Q' || lpad((1 + i % 50)::text, 6, '0'), 'L' || i, '01',"
                       " CASE WHEN i % 37 = 0 THEN NULL ELSE ((i * 7919) % 10007) / 997.0 - 4 END,"
                       " CASE WHEN i % 3 = 0 THEN NULL ELSE ((i * 104729) % 1009) / 71.0 END FROM generate_series(1, 4000) i"));
  pgRun(db_, QStringLiteral("SET session_replication_role = DEFAULT"));
  expectThePlainTotals(true);
}

TEST_F(PgCurveScanTest, AValueOutOfRangeFailsAsThePlainStatementFails) {
  pgRun(db_, QStringLiteral("SET session_replication_role = replica"));
  pgRun(db_,
        QStringLiteral("INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTCONSUMIDA, VLCUSTOUNIT)"
                       " SELECT CDFILIAL, NRORDEMPROD, '0000012', 'L9', '09', 1e300, 1e300 FROM CONSUMOOP LIMIT 1"));
  pgRun(db_, QStringLiteral("SET session_replication_role = DEFAULT"));
  QString plainError;
  try {
    totals(pgFilters().at(1), false);
  } catch (const RemoteError& e) {
    plainError = e.userText();
  }
  ASSERT_FALSE(plainError.isEmpty());
  for (int threads : {1, 3}) {
    try {
      totals(pgFilters().at(1), true, threads);
      ADD_FAILURE() << "an overflowing value gave totals";
    } catch (const RemoteError& e) {
      EXPECT_EQ(e.userText(), plainError);
      EXPECT_TRUE(e.logText().contains(QStringLiteral("out of range"))) << e.logText().toStdString();
    }
    EXPECT_TRUE(PgCurveScan::available(db_));
  }
}

TEST_F(PgCurveScanTest, StopsAtTheDeadlineAndLeavesTheConnectionReady) {
  ConsumptionQuery::ScanOptions options;
  options.threads = 4;
  options.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  try {
    ConsumptionQuery::totals(db_, pgFilters().at(1), options);
    FAIL() << "a scan past its deadline gave an answer";
  } catch (const RemoteError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("Falha ao consultar o consumo da produção: a consulta foi interrompida."));
  }
  EXPECT_TRUE(PgCurveScan::available(db_));
  EXPECT_EQ(pgTotalsText(totals(pgFilters().at(1), true, 2)), pgTotalsText(totals(pgFilters().at(1), false)));
}

TEST_F(PgCurveScanTest, KeepsItsFurtherConnectionsForTheNextScanAndReplacesOneTheDatabaseClosed) {
  PgFurtherConnections::closeKept();
  ASSERT_EQ(otherSessionsWhen(0).size(), 0);
  const ConsumptionFilter filter = pgFilters().at(1);
  const QStringList plain = pgTotalsText(totals(filter, false));
  int connections = 0;
  EXPECT_EQ(pgTotalsText(totals(filter, true, 4, &connections)), plain);
  EXPECT_EQ(connections, 4);
  const QStringList kept = otherSessionsWhen(3);
  ASSERT_EQ(kept.size(), 3) << "the further connections are kept, idle, after the scan";

  // The next scan reads with the same sessions, opening none.
  EXPECT_EQ(pgTotalsText(totals(filter, true, 4, &connections)), plain);
  EXPECT_EQ(connections, 4);
  EXPECT_EQ(otherSessions(), kept);

  // One the database closed meanwhile is not used; a new one takes its place.
  pgRun(db_, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(kept.front()));
  ASSERT_EQ(otherSessionsWhen(2).size(), 2);
  EXPECT_EQ(pgTotalsText(totals(filter, true, 4, &connections)), plain);
  EXPECT_EQ(connections, 4);
  const QStringList after = otherSessionsWhen(3);
  EXPECT_EQ(after.size(), 3);
  EXPECT_FALSE(after.contains(kept.front()));

  PgFurtherConnections::closeKept();
  EXPECT_EQ(otherSessionsWhen(0).size(), 0);
}
