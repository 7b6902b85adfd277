/*
 * Runs GetCurvaQtde through a real client link and server on each database engine and compares the
 * ABC curve, row by row, with results worked out by hand from the fixture company. A request
 * struct holds the ten arguments with defaults that select January 2024, and each test changes
 * only what its case needs. The answer passes through CheckResultServ into a packet whose fields
 * are joined into one text per row. The parameterized tests share one server per engine, released
 * after the suite, while the threshold test starts its own because it needs other settings.
 */
#include "AnswerColumns.h"
#include "CheckResultServ.h"
#include "CurveFields.h"
#include "EDatabaseError.h"
#include "ServerTestSupport.h"
#include "TClientDataSet.h"
#include "TField.h"

#include <gtest/gtest.h>

#include <limits>

using TestDatabases::Engine;

namespace {
// Fixes the order of the columns in the expected texts, where values are separated by bars and
// numbers show four decimals.
const QStringList kCurveFields{"CDFILIAL", "CDARVPROD", "TOTAL", "CUSTO", "TOTALGERAL", "PERCENTUAL", "NMCURVA"};

TDateTime day(int y, int m, int d) { return DateTimeConv::fromDate(QDate(y, m, d)); }

// The arguments of GetCurvaQtde in the screen's order; dates of 0 stand for an empty editor.
struct CurveRequest {
  TDateTime startFrom = 0, startTo = 0;
  // This range takes in the five raw materials of the fixture and leaves out the finished product
  // 9.99.999.
  QString productFrom = "1.01.001", productTo = "1.01.999";
  // "T" asks for all branches or all completion dates, and empty means no. With allBranches empty
  // the list decides, and with the list empty too the processing branch does.
  QString allBranches = "T", branches, allCompletion;
  TDateTime completionFrom = day(2024, 1, 1), completionTo = day(2024, 1, 31);
  QString processingBranch = "0001";
};

// The request is not const because three of its fields travel by reference and may come back
// changed. Positions matter beyond the call itself: the server's messages name arguments by
// number, such as 7 for allCompletion and 9 for completionTo.
OleVariant callCurve(TNetConnection& link, CurveRequest& r) {
  return link.AppServer().call(
      QStringLiteral("GetCurvaQtde"),
      {NetArg::value(OleVariant::date(r.startFrom)), NetArg::value(OleVariant::date(r.startTo)),
       NetArg::value(OleVariant(r.productFrom)), NetArg::value(OleVariant(r.productTo)), NetArg::ref(r.allBranches),
       NetArg::ref(r.branches), NetArg::ref(r.allCompletion), NetArg::value(OleVariant::date(r.completionFrom)),
       NetArg::value(OleVariant::date(r.completionTo)), NetArg::value(OleVariant(r.processingBranch))});
}

class GetCurvaQtde : public testing::TestWithParam<Engine> {
 protected:
  // The servers outlive the single tests, so they are released once, after the last test of the
  // suite.
  static void TearDownTestSuite() { releaseServers(); }
  void TearDown() override {
    if (HasFailure()) printServerLogs();
  }
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    link_ = linkTo(fixtureServer(GetParam()).server->port());
  }
  // Takes the request by value, so whatever the server writes back is lost here. Tests that check
  // those fields use callCurve directly.
  DataPacket curve(CurveRequest r) { return Consiste::CheckResultServ(callCurve(*link_, r), false, 0); }

  std::unique_ptr<TNetConnection> link_;
};
}  // namespace

TEST_P(GetCurvaQtde, ClassifiesEachBranchOfTheCraftedCompany) {
  // Branch by branch: 0001 a tie at the 80% boundary (the second 20 starts exactly at 80%, so it
  // is B; tree code order puts 1.01.002 first); 0002 a single item; 0003 a total of zero;
  // 0004 returns that outweigh consumption; 0005 a raw material without any cost.
  const DataPacket packet = curve({});
  // The class depends on where an item starts in the running share, not on where it ends. In 0004
  // the total is 65: 50 starts at 0% and 20 at 76.9%, both below 80%, so both are A even though
  // the sum then passes 100%. The return of -5 starts at 107.7% and is C. With a total of zero, as
  // in 0003, each percentage is 0 and each item C.
  EXPECT_EQ(rowsOf(packet, kCurveFields), QStringList({
                                              "0001|1.01.001|30.0000|60.0000|100.0000|60.0000|A",
                                              "0001|1.01.002|20.0000|20.0000|100.0000|20.0000|A",
                                              "0001|1.01.005|20.0000|20.0000|100.0000|20.0000|B",
                                              "0002|1.01.001|5.0000|10.0000|10.0000|100.0000|A",
                                              "0003|1.01.001|5.0000|10.0000|0.0000|0.0000|C",
                                              "0003|1.01.002|-10.0000|-10.0000|0.0000|0.0000|C",
                                              "0004|1.01.002|50.0000|50.0000|65.0000|76.9231|A",
                                              "0004|1.01.001|10.0000|20.0000|65.0000|30.7692|A",
                                              "0004|1.01.004|-1.0000|-5.0000|65.0000|-7.6923|C",
                                              "0005|1.01.001|4.0000|12.0000|22.0000|54.5455|A",
                                              "0005|1.01.002|10.0000|10.0000|22.0000|45.4545|A",
                                              "0005|1.01.003|10.0000|0.0000|22.0000|0.0000|C",
                                          }));
  // Open start dates: the period is that of the orders summed.
  EXPECT_EQ(rowsOf(packet, {"CDFILIAL", "NMFILIAL", "NMPRODUTO", "SGUNIDADE", "DTOPINI", "DTOPFIM"}).value(9),
            QStringLiteral("0005|Filial Porto Alegre|Farinha de Trigo|KG|2024-01-08|2024-01-15"));
}

TEST_P(GetCurvaQtde, AppliesTheDateRangesTheirFlagAndTheBranchList) {
  // The last field is what the server is expected to leave in the by-reference branch list after
  // the call.
  struct Case {
    const char* name;
    CurveRequest request;
    QStringList rows;
    QString branchesBack;
  };
  // With the flag at "T" the completion dates stay empty and the start dates alone limit the
  // orders, so all three of branch 0001 count. Flour is (30 + 100) x 2 = 260, sugar 20 + 100 = 120
  // and salt 20, which makes 400 and shares of 65%, 30% and 5%.
  CurveRequest allCompletion;
  allCompletion.startFrom = day(2024, 1, 1);
  allCompletion.startTo = day(2024, 12, 31);
  allCompletion.allBranches = "";
  allCompletion.branches = "0001";
  allCompletion.allCompletion = "T";
  allCompletion.completionFrom = allCompletion.completionTo = 0;
  // The list names one branch twice with stray blanks. It comes back as "0001", and the quantity
  // stays at 100, so the repeat does not double the sum. Only order 3, completed on 5 March, falls
  // in this range.
  CurveRequest march;
  march.allBranches = "";
  march.branches = " 0001 , 0001";
  march.completionFrom = day(2024, 2, 1);
  march.completionTo = day(2024, 3, 31);
  // Flag and list are both empty, so the curve covers the processing branch alone, and the list
  // comes back still empty.
  CurveRequest processingBranch;
  processingBranch.allBranches = "";
  processingBranch.processingBranch = "0002";
  // Totals and shares are taken over the selected products only, so 20 becomes 100% of branch
  // 0001. Branch 0003 keeps just its return of -10: a negative total gives 0% and class C. Branch
  // 0002 has nothing in the range and drops out.
  CurveRequest productRange;
  productRange.productFrom = "1.01.002";
  productRange.productTo = "1.01.003";
  // No order was completed in 2030. The answer has no rows but must still carry all the curve's
  // columns.
  CurveRequest nothing;
  nothing.completionFrom = day(2030, 1, 1);
  nothing.completionTo = day(2030, 12, 31);

  const std::vector<Case> cases{
      // The unfinished order and the one completed in March count too; 5% starting at 95% is C.
      {"all completion dates",
       allCompletion,
       {"0001|1.01.001|130.0000|260.0000|400.0000|65.0000|A", "0001|1.01.002|120.0000|120.0000|400.0000|30.0000|A",
        "0001|1.01.005|20.0000|20.0000|400.0000|5.0000|C"},
       "0001"},
      {"completion range", march, {"0001|1.01.002|100.0000|100.0000|100.0000|100.0000|A"}, "0001"},
      {"processing branch", processingBranch, {"0002|1.01.001|5.0000|10.0000|10.0000|100.0000|A"}, ""},
      {"product range",
       productRange,
       {"0001|1.01.002|20.0000|20.0000|20.0000|100.0000|A", "0003|1.01.002|-10.0000|-10.0000|-10.0000|0.0000|C",
        "0004|1.01.002|50.0000|50.0000|50.0000|100.0000|A", "0005|1.01.002|10.0000|10.0000|10.0000|100.0000|A",
        "0005|1.01.003|10.0000|0.0000|10.0000|0.0000|C"},
       ""},
      {"nothing consumed", nothing, {}, ""},
  };
  for (const Case& c : cases) {
    // A copy, because the call may write into it; the original in the case stays as the reference
    // for the two flags, which must come back unchanged.
    CurveRequest request = c.request;
    const DataPacket packet = Consiste::CheckResultServ(callCurve(*link_, request), false, 0);
    EXPECT_EQ(rowsOf(packet, kCurveFields), c.rows) << c.name;
    EXPECT_TRUE(hasColumnsOf(packet, AnswerColumns::curve)) << c.name;
    EXPECT_EQ(request.branches, c.branchesBack) << c.name;
    EXPECT_EQ(request.allBranches, c.request.allBranches) << c.name;
    EXPECT_EQ(request.allCompletion, c.request.allCompletion) << c.name;
  }
  // Given start dates are reported as the period as they stand. With open ones the period comes
  // from the orders summed, and in the March case that is a single order started on 20 February.
  EXPECT_EQ(rowsOf(curve(allCompletion), {"DTOPINI", "DTOPFIM"}).value(0), QStringLiteral("2024-01-01|2024-12-31"));
  EXPECT_EQ(rowsOf(curve(march), {"DTOPINI", "DTOPFIM"}).value(0), QStringLiteral("2024-02-20|2024-02-20"));
}

TEST_P(GetCurvaQtde, LoadsIntoTheCurveDataSetAndAWrongAnswerKeepsItsContents) {
  TClientDataSet cdsCurvaQtde;
  // The fields have to exist before the data arrives, since setData checks the answer against
  // them.
  addCurveFields(cdsCurvaQtde);
  cdsCurvaQtde.setData(curve({}));
  ASSERT_EQ(cdsCurvaQtde.RecordCount(), 12);
  EXPECT_EQ(cdsCurvaQtde.FieldByName(QStringLiteral("NMCURVA")).AsString(), QStringLiteral("A"));
  EXPECT_EQ(cdsCurvaQtde.FieldByName(QStringLiteral("DTOPINI")).AsDateTime(), day(2024, 1, 8));

  // The lot answer lacks most of the curve's fields: refused by name, the rows stay.
  QString list = QStringLiteral("T");
  const DataPacket lots = Consiste::CheckResultServ(
      link_->AppServer().call(QStringLiteral("GetLote"), {NetArg::ref(list), NetArg::value(OleVariant(QString())),
                                                          NetArg::value(OleVariant(QStringLiteral("T")))}),
      false, 0);
  try {
    cdsCurvaQtde.setData(lots);
    FAIL() << "an answer without the curve's fields was accepted";
  } catch (const EDatabaseError& e) {
    EXPECT_NE(e.userText().indexOf(u"NMFILIAL"), -1) << e.what();
  }
  // The count of 12 proves that the fields are checked before the old rows are given up, so a
  // refused answer leaves the data set usable.
  EXPECT_EQ(cdsCurvaQtde.RecordCount(), 12);
}

TEST_P(GetCurvaQtde, RefusesArgumentsOfTheWrongTypeOrNumber) {
  CurveRequest r;
  // Sends one argument in place of ten; the number is checked before any argument is looked at.
  const OleVariant nine = link_->AppServer().call(QStringLiteral("GetCurvaQtde"), {NetArg::value(OleVariant::date(0))});
  ASSERT_TRUE(nine.isError());
  EXPECT_EQ(nine.errorMessage(), QStringLiteral("O método GetCurvaQtde espera 10 argumentos; recebeu 1."));
  // Ten arguments in all, so the number is right and the check reaches the types. The first is a
  // date written as text, which is refused and not converted.
  QList<NetArg> args;
  args << NetArg::value(OleVariant(QStringLiteral("01/01/2024")));
  for (int i = 0; i < 9; ++i) args << NetArg::value(OleVariant(QString()));
  const OleVariant wrongType = link_->AppServer().call(QStringLiteral("GetCurvaQtde"), args);
  ASSERT_TRUE(wrongType.isError());
  EXPECT_EQ(wrongType.errorMessage(), QStringLiteral("O argumento 1 de GetCurvaQtde deve ser data ou vazio; recebeu texto."));
  // The other fields keep their valid defaults, so the flag is the only thing left to refuse.
  r.allCompletion = "S";
  const OleVariant badFlag = callCurve(*link_, r);
  ASSERT_TRUE(badFlag.isError());
  EXPECT_EQ(badFlag.errorMessage(), QStringLiteral("O argumento 7 de GetCurvaQtde deve ser \"T\" ou vazio."));

  // A day count no calendar holds is refused, never read as "no bound", which would widen the curve.
  CurveRequest noDate;
  noDate.completionTo = 6.07e158;
  const OleVariant beyond = callCurve(*link_, noDate);
  ASSERT_TRUE(beyond.isError());
  EXPECT_EQ(beyond.errorMessage(), QStringLiteral("A data do argumento 9 de GetCurvaQtde não é uma data válida."));
  // Resets the request so that only the first argument is at fault. NaN needs a case of its own
  // because every ordered comparison with it is false, so a plain range check can let it slip
  // through.
  noDate = {};
  noDate.startFrom = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(callCurve(*link_, noDate).errorMessage(),
            QStringLiteral("A data do argumento 1 de GetCurvaQtde não é uma data válida."));
}

// Runs each TEST_P once per engine; SetUp skips the engines that are not available.
INSTANTIATE_TEST_SUITE_P(Engines, GetCurvaQtde, testing::ValuesIn(TestDatabases::allEngines()), engineName);

TEST(GetCurvaQtdeSettings, TheThresholdsComeFromTheServerSettings) {
  ERP_SKIP_UNLESS_ENGINE(Engine::SQLite);
  // Declared before the server, so the server is destroyed first and never outlives its database.
  auto database = fixtureDatabase(Engine::SQLite);
  // B is a width and not an end point: class A covers starts below 50%, B those from 50% up to 50
  // + 30 = 80%, and C the rest.
  AppServerProcess server(database->profile(), {.thresholdA = 50, .thresholdB = 30});
  server.start();
  auto link = linkTo(server.port());
  CurveRequest r;
  r.allBranches = "";
  r.branches = "0001,0004";
  const DataPacket packet = Consiste::CheckResultServ(callCurve(*link, r), false, 0);
  // 0001: 60 starts at 0 (A), 20 at 60% (B), 20 at 80% = A + B (C); 0004: 50 (A), 20 at 76.9% (B).
  EXPECT_EQ(rowsOf(packet, {"CDFILIAL", "CDARVPROD", "NMCURVA"}),
            QStringList({"0001|1.01.001|A", "0001|1.01.002|B", "0001|1.01.005|C", "0004|1.01.002|A", "0004|1.01.001|B",
                         "0004|1.01.004|C"}));
}
