/*
 * Exercises queries on a real database, once for each engine: how parameters are found in the
 * text, how failures are reported, how columns meet declared fields and how rows are read. The
 * fixture creates a new database for each test, and queryOn builds closed queries on its
 * connection. Open reads just the first row and later calls read the rest, so counts depend on how
 * far reading has gone. DataSetTableModel shows the rows of the same data set and follows it when
 * it fetches or closes.
 */
#include "DataSetTableModel.h"
#include "Database.h"
#include "EDatabaseError.h"
#include "ScreenQueries.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Returns a closed query that the caller owns. Its name, qryTeste, is what the expected error
// texts below begin with. The SQL stays a list of lines, so a comment in one line ends with that
// line.
std::unique_ptr<TADOIBQuery> queryOn(const QString& connection, const QStringList& sql) {
  auto q = std::make_unique<TADOIBQuery>();
  q->setObjectName(QStringLiteral("qryTeste"));
  q->setConnectionName(connection);
  q->SQL() = sql;
  return q;
}

class QueryOnEngine : public ::testing::TestWithParam<TestDatabases::Engine> {
 protected:
  void SetUp() override {
    // Comes before the database is created, so nothing is set up for an engine that is to be
    // skipped.
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    db_ = TestDatabases::TestDatabase::create(GetParam());
  }
  // Belongs to the fixture, so it outlives the queries, which are local to the test bodies.
  std::unique_ptr<TestDatabases::TestDatabase> db_;
};

TEST_P(QueryOnEngine, SameNameTwiceAndNamesInsideLiteralsStayAsTheyAre) {
  // The text holds :P_X in a literal, twice as a real parameter in different case, and another
  // name in a comment. Setting P_X once must fill both real places: 0003 is no branch name, so the
  // row can be found only through the second one, :p_x.
  auto q = queryOn(db_->connectionName(), {QStringLiteral("SELECT CDFILIAL, ':P_X' AS TEXTO FROM FILIAL"),
                                           QStringLiteral("WHERE NMFILIAL = :P_X OR CDFILIAL = :p_x -- :P_COMENTARIO"),
                                           QStringLiteral("ORDER BY CDFILIAL")});
  EXPECT_EQ(q->Params().Count(), 1) << "names are the same regardless of case; literals and comments hold none";
  q->ParamByName(QStringLiteral("P_X")).setAsString(QStringLiteral("0003"));
  q->Open();
  EXPECT_EQ(q->Query().FieldByName(QStringLiteral("CDFILIAL")).AsString(), u"0003");
  EXPECT_EQ(q->Query().FieldByName(QStringLiteral("TEXTO")).AsString(), u":P_X");
}

TEST_P(QueryOnEngine, UnknownParameterAndBrokenSqlAreNamedErrors) {
  auto q = queryOn(db_->connectionName(), {QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL")});
  try {
    q->ParamByName(QStringLiteral("P_OUTRO"));
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("qryTeste: parâmetro 'P_OUTRO' não encontrado."));
  }
  // The WHERE has no condition. Building the query does not notice this; the failure comes when
  // Open runs the text.
  auto broken = queryOn(db_->connectionName(), {QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE")});
  try {
    broken->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    // The engine's English and the query's name go to the log; the person reads what failed.
    EXPECT_EQ(e.userText(), QStringLiteral("Falha ao consultar o banco de dados da empresa.")) << e.what();
  }
  EXPECT_FALSE(broken->Active());
}

TEST_P(QueryOnEngine, PersistentFieldMissingFromTheResultIsRefused) {
  auto q = queryOn(db_->connectionName(), {QStringLiteral("SELECT CDFILIAL FROM FILIAL")});
  // The field is declared before Open, and Open compares it with the result's columns. NMFILIAL is
  // not in the SELECT list, so the query must stay closed.
  q->Query().addField(std::make_unique<TADOIBStringField>(QStringLiteral("NMFILIAL"), 30));
  try {
    q->Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("qryTeste: campo 'NMFILIAL' não encontrado."));
  }
  EXPECT_FALSE(q->Active());
}

TEST_P(QueryOnEngine, DatesAndNumbersReadTheSameOnEveryEngine) {
  auto q = queryOn(db_->connectionName(), {QStringLiteral("SELECT DTINICIO, DTCONCLUSAO, QTPLANEJADA FROM ORDEMPROD"),
                                           QStringLiteral("WHERE CDFILIAL = :F AND NRORDEMPROD = :N")});
  // Declaring the field fixes its kind, whatever column type the engine reports. DTCONCLUSAO is
  // selected without a declared field, which is accepted; only the reverse is an error.
  auto* start = q->Query().addField(std::make_unique<TDateTimeField>(QStringLiteral("DTINICIO")));
  auto* planned = q->Query().addField(std::make_unique<TFloatField>(QStringLiteral("QTPLANEJADA")));
  q->ParamByName(QStringLiteral("F")).setAsString(QStringLiteral("0003"));
  q->ParamByName(QStringLiteral("N")).setAsInteger(1);
  q->Open();
  EXPECT_EQ(start->AsString(), u"07/02/2023");
  EXPECT_DOUBLE_EQ(start->AsDateTime(), DateTimeConv::fromDate(QDate(2023, 2, 7)));
  EXPECT_DOUBLE_EQ(planned->AsFloat(), 250.0);

  auto kind = queryOn(db_->connectionName(), {QStringLiteral("SELECT TPPRODUTO FROM PRODUTO WHERE CDPRODUTO = :C")});
  kind->ParamByName(QStringLiteral("C")).setAsString(QStringLiteral("0000003"));
  kind->Open();
  EXPECT_EQ(kind->Query().FieldByName(QStringLiteral("TPPRODUTO")).AsString(), u"P") << "no padding of CHAR(1)";

  auto byDate = queryOn(db_->connectionName(),
                        {QStringLiteral("SELECT COUNT(*) AS N FROM ORDEMPROD WHERE DTINICIO BETWEEN :INI AND :FIM")});
  // The type is set before the value, so that the number from fromDate is bound as a date. BETWEEN
  // includes both end days.
  byDate->ParamByName(QStringLiteral("INI")).setDataType(TFieldType::ftDate);
  byDate->ParamByName(QStringLiteral("INI")).setAsDateTime(DateTimeConv::fromDate(QDate(2023, 1, 1)));
  byDate->ParamByName(QStringLiteral("FIM")).setDataType(TFieldType::ftDate);
  byDate->ParamByName(QStringLiteral("FIM")).setAsDateTime(DateTimeConv::fromDate(QDate(2023, 3, 16)));
  byDate->Open();
  EXPECT_EQ(byDate->Query().FieldByName(QStringLiteral("N")).AsFloat(), 3.0);
}

TEST_P(QueryOnEngine, ReadsOnlyAsFarAsAskedAndListsFetchInBatches) {
  auto q = queryOn(
      db_->connectionName(),
      {QStringLiteral("SELECT CDFILIAL, NRORDEMPROD, CDPRODUTO FROM CONSUMOOP ORDER BY CDFILIAL, NRORDEMPROD, CDPRODUTO")});
  q->Open();
  // One row is enough to tell whether the result is empty, so Open stops there.
  EXPECT_EQ(q->Query().fetchedRows(), 1);
  EXPECT_EQ(q->Query().RecordCount(), -1) << "not known before every row was read";
  DataSetTableModel model(&q->Query(), true);
  // The model counts the rows read so far, not the rows of the result: 1 here and 60 after the
  // fetch below.
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 3);
  ASSERT_TRUE(model.canFetchMore({}));
  model.fetchMore({});
  EXPECT_EQ(model.rowCount(), 60) << "the tiny company has 60 consumption rows";
  EXPECT_FALSE(model.canFetchMore({}));
  EXPECT_EQ(q->Query().RecordCount(), 60);
  // Rows count from zero, so 59 is the last of 60. The data set's cursor moves there, and its
  // field must agree with what the model shows for that row.
  ASSERT_TRUE(model.moveDataSetTo(59));
  EXPECT_EQ(q->Query().FieldByName(QStringLiteral("CDFILIAL")).AsString(), model.index(59, 0).data().toString());
}

TEST_P(QueryOnEngine, UniDirectionalKeepsOnlyTheCurrentRow) {
  auto q = queryOn(db_->connectionName(), {QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL")});
  // Set before Open, because it decides whether rows already passed are kept.
  q->setUniDirectional(true);
  q->Open();
  QStringList seen;
  for (; !q->Query().Eof(); q->Query().Next()) seen << q->Query().FieldByName(QStringLiteral("CDFILIAL")).AsString();
  EXPECT_EQ(seen, (QStringList{"0001", "0002", "0003"}));
  // The first row is gone by now. moveTo reports that by returning false, while First throws.
  EXPECT_FALSE(q->Query().moveTo(0));
  EXPECT_THROW(q->Query().First(), EDatabaseError);
}

TEST_P(QueryOnEngine, ModelShowsVisibleFieldsWithLabelsAndMasks) {
  auto q = ScreenQueries::qryPesqProd(db_->connectionName(), QStringLiteral("9.99.999;1;_"));
  q->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
  q->Open();
  DataSetTableModel model(&q->Query(), true);
  ASSERT_EQ(model.columnCount(), 2) << "CDPRODUTO is hidden";
  // CDPRODUTO and CDARVPROD carry the same label, so this header alone does not prove which one is
  // shown. The 1.01.001 in row 0 does.
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), u"Código");
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), u"Nome");
  EXPECT_EQ(model.index(0, 0).data().toString(), u"1.01.001");
  q->Close();
  // The model outlives the open result and must show nothing once the query is closed, rather than
  // rows that no longer exist.
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.columnCount(), 0);
}

// A list read on demand stays readable while look-ups run on the same connection in between.
TEST_P(QueryOnEngine, ListReadOnDemandSurvivesLookUpsInBetween) {
  // The fixture's company has 24 products at level 3, too few for a row 150. This larger one has
  // 600.
  auto demo = TestDatabases::TestDatabase::create(GetParam(), {.size = *DemoData::namedSize(QStringLiteral("demo"))});
  auto search = ScreenQueries::qryPesqProd(demo->connectionName(), QStringLiteral("9.99.999;1;_"));
  auto valid = ScreenQueries::qryValidProd(demo->connectionName());
  search->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
  search->Open();
  DataSetTableModel model(&search->Query(), true);
  // Row 150 is read straight afterwards, so this one batch has to reach beyond it.
  model.fetchMore({});
  const QString shown = model.index(150, 0).data().toString();
  valid->ParamByName(QStringLiteral("P_CDARVPROD")).setAsString(shown);
  valid->ParamByName(QStringLiteral("CDNVPRODUTO")).setAsString(QStringLiteral("3"));
  // Runs on the connection the list was opened on, before the list is fetched to its end.
  valid->Open();
  EXPECT_FALSE(valid->IsEmpty());
  while (model.canFetchMore({})) model.fetchMore({});
  EXPECT_EQ(model.rowCount(), 600);
  EXPECT_EQ(search->Query().RecordCount(), 600);
  ASSERT_TRUE(model.moveDataSetTo(150));
  // The look-up was made with the code shown in row 150, so equal names prove that the list's rows
  // did not shift or change in the meantime.
  EXPECT_EQ(search->Query().FieldByName(QStringLiteral("NMPRODUTO")).AsString(),
            valid->Query().FieldByName(QStringLiteral("NMPRODUTO")).AsString());

  // A list that fails while another is still being read leaves the other readable.
  search->Close();
  // Opening again puts the list back to its first row with the rest unread, so the failure below
  // falls in the middle of reading it.
  search->Open();
  auto broken = queryOn(demo->connectionName(), {QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE")});
  // The query is the source's parent and deletes it. The wiring is the same as in showThrough, so
  // the failing query is set up as a list too.
  auto* brokenSource = new TDataSource(broken.get());
  brokenSource->setObjectName(QStringLiteral("dtsQuebrado"));
  brokenSource->setDataSet(&broken->Query());
  broken->setDataSource(brokenSource);
  EXPECT_THROW(broken->Open(), EDatabaseError);
  // Asks for more rows than are left, so the end is reached and RecordCount becomes known.
  search->Query().fetchMore(1000);
  EXPECT_EQ(search->Query().RecordCount(), 600);
}

INSTANTIATE_TEST_SUITE_P(Engines, QueryOnEngine, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

}  // namespace
