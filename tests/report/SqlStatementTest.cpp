/*
 * Checks how a report's SQL with named parameters turns into text with question marks and a list
 * of values to bind. The tests parse a small definition, set some parameters, prepare the
 * statement for a dialect and compare the text and the values. Values stand in the order of the
 * marks, so an index depends on the dialect: values[1] is a list entry in the general text but P_N
 * in the SQLite one. Values of the wrong type and a missing dialect text must end in a ReportError
 * with an exact user message.
 */
#include "ReportDefinitionParser.h"
#include "ReportError.h"
#include "SqlStatement.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// The blocks are placed between the parameters and the columns, so they must end with a line break
// or [Columns] would not start its own line. A parse error becomes an exception with the parser's
// message and fails the calling test.
ReportDefinition definition(const QByteArray& sqlBlocks) {
  const QByteArray text =
      "[Report]\nTitle = Teste\n[Parameters]\nP_T = Text\nP_L = List\nP_D = Date\nP_N = Number\nP_I = Integer\n" + sqlBlocks +
      "[Columns]\nA | A | 10 | Text\n";
  auto result = ReportDefinitionParser::parse(text, QStringLiteral("t.rpt"), QStringLiteral("T"));
  if (auto* e = std::get_if<ReportLoadError>(&result)) throw std::runtime_error(e->toString().toStdString());
  return std::get<ReportDefinition>(result);
}

// Parsed once and shared by the tests, each of which builds its own parameters from it. The
// general text names P_T three times: as a parameter, inside quotes where it must stay literal,
// and in lower case.
const ReportDefinition& general() {
  static const ReportDefinition d = definition(
      "[SQL]\nSELECT A FROM T WHERE (:P_T = 'T' OR B IN (:P_L)) AND ':P_T' <> C AND D >= :P_D AND E = :p_t\n"
      "[SQL SQLite]\nSELECT A FROM T WHERE B IN (:P_L) AND N > :P_N AND I = :P_I\n");
  return d;
}

// No parameter is set here, yet each occurrence still gets a mark. InterBase has no block of its
// own and falls back on the general text.
TEST(SqlStatement, TakesTheDialectsTextElseTheGeneralOne) {
  TReportParams params(general().params);
  const PreparedSql sqlite = SqlStatement::prepare(general(), params, SqlDialect::SQLite);
  EXPECT_EQ(sqlite.text, QStringLiteral("SELECT A FROM T WHERE B IN (?) AND N > ? AND I = ?"));
  const PreparedSql firebird = SqlStatement::prepare(general(), params, SqlDialect::InterBase);
  EXPECT_EQ(firebird.text, QStringLiteral("SELECT A FROM T WHERE (? = 'T' OR B IN (?)) AND ':P_T' <> C AND D >= ? AND E = ?"));
}

TEST(SqlStatement, BindsEveryOccurrenceInOrderAndNeverSplices) {
  TReportParams params(general().params);
  const QString hostile = QStringLiteral("'; DROP TABLE FILIAL; --");
  params.ParamByName(QStringLiteral("P_T")).setAsString(hostile);
  // Entries are trimmed and blank ones dropped, so this list gives two marks, for 0001 and 0003.
  // With P_T, P_D and the lower-case :p_t that makes five values.
  params.ParamByName(QStringLiteral("P_L")).setAsString(QStringLiteral(" 0001, ,0003 ,"));
  params.ParamByName(QStringLiteral("P_D")).setAsDateTime(DateTimeConv::fromDate(QDate(2026, 3, 1)));
  const PreparedSql sql = SqlStatement::prepare(general(), params, SqlDialect::PostgreSQL);
  EXPECT_EQ(sql.text, QStringLiteral("SELECT A FROM T WHERE (? = 'T' OR B IN (?, ?)) AND ':P_T' <> C AND D >= ? AND E = ?"));
  ASSERT_EQ(sql.values.size(), 5);
  EXPECT_EQ(sql.values[0].toString(), hostile);
  EXPECT_EQ(sql.values[1].toString(), QStringLiteral("0001"));
  EXPECT_EQ(sql.values[2].toString(), QStringLiteral("0003"));
  EXPECT_EQ(sql.values[3].toDate(), QDate(2026, 3, 1));
  EXPECT_EQ(sql.values[4].toString(), hostile);
  EXPECT_FALSE(sql.text.contains(hostile));
}

// What the screen leaves empty binds as "no bound": NULL for dates and numbers, the empty text
// (not NULL) for texts, and one NULL for an empty list, which matches no branch.
TEST(SqlStatement, EmptyValuesMeanNoBound) {
  TReportParams params(general().params);
  params.ParamByName(QStringLiteral("P_D")).setAsString(QString());
  params.ParamByName(QStringLiteral("P_L")).setAsString(QString());
  params.ParamByName(QStringLiteral("P_N")).setAsString(QStringLiteral("  "));
  const PreparedSql pg = SqlStatement::prepare(general(), params, SqlDialect::PostgreSQL);
  ASSERT_EQ(pg.values.size(), 4);
  // P_T, the empty list, P_D and :p_t give four marks. The empty list keeps one because IN () is
  // not valid SQL in PostgreSQL.
  EXPECT_EQ(pg.text.count(u'?'), 4);
  EXPECT_FALSE(pg.values[0].isNull());  // P_T was never set: the empty text
  EXPECT_EQ(pg.values[0].toString(), QString());
  EXPECT_TRUE(pg.values[1].isNull());
  EXPECT_TRUE(pg.values[2].isNull());
  // The null still carries the date type, so it is not bound as an untyped value.
  EXPECT_EQ(pg.values[2].metaType().id(), QMetaType::QDate);
  const PreparedSql sqlite = SqlStatement::prepare(general(), params, SqlDialect::SQLite);
  EXPECT_TRUE(sqlite.values[1].isNull());  // P_N
  EXPECT_TRUE(sqlite.values[2].isNull());  // P_I never set
}

TEST(SqlStatement, ListCodesLongerThanABranchCodeAreLeftOut) {
  TReportParams params(general().params);
  // 0001 has four characters and stays; 00001 has five and the last entry seven, so both are
  // dropped and a single mark remains.
  params.ParamByName(QStringLiteral("P_L")).setAsString(QStringLiteral("0001,00001,'; DROP"));
  const PreparedSql sql = SqlStatement::prepare(general(), params, SqlDialect::SQLite);
  EXPECT_EQ(sql.text, QStringLiteral("SELECT A FROM T WHERE B IN (?) AND N > ? AND I = ?"));
  EXPECT_EQ(sql.values[0].toString(), QStringLiteral("0001"));
}

TEST(SqlStatement, NumbersAndDatesGivenAsText) {
  TReportParams params(general().params);
  // The point groups thousands and the comma starts the decimals, so this reads as 1234.5. The
  // date below is read day first.
  params.ParamByName(QStringLiteral("P_N")).setAsString(QStringLiteral("1.234,5"));
  params.ParamByName(QStringLiteral("P_I")).setAsString(QStringLiteral("42"));
  params.ParamByName(QStringLiteral("P_D")).setAsString(QStringLiteral("31/03/2026"));
  const PreparedSql sqlite = SqlStatement::prepare(general(), params, SqlDialect::SQLite);
  EXPECT_DOUBLE_EQ(sqlite.values[1].toDouble(), 1234.5);
  EXPECT_EQ(sqlite.values[2].toLongLong(), 42);
  // P_D is at index 2 here because P_T and the NULL of the unset list come before it.
  EXPECT_EQ(SqlStatement::prepare(general(), params, SqlDialect::PostgreSQL).values[2].toDate(), QDate(2026, 3, 31));
}

// With asDate set, the parameter gets the date 1 March 2026 and text is not used. The message is
// the whole user text, not a part of it.
struct BadValue {
  const char* param;
  const char* text;
  bool asDate;
  const char* message;
};

class SqlStatementBadValue : public ::testing::TestWithParam<BadValue> {};

TEST_P(SqlStatementBadValue, IsRefusedWithTheParameterNamed) {
  TReportParams params(general().params);
  const BadValue& c = GetParam();
  if (c.asDate)
    params.ParamByName(QString::fromUtf8(c.param)).setAsDateTime(DateTimeConv::fromDate(QDate(2026, 3, 1)));
  else
    params.ParamByName(QString::fromUtf8(c.param)).setAsString(QString::fromUtf8(c.text));
  try {
    // The general text uses P_T and P_D, the SQLite text P_N and P_I. Preparing both lets one test
    // body meet the bad value whichever parameter holds it.
    SqlStatement::prepare(general(), params, SqlDialect::InterBase);
    SqlStatement::prepare(general(), params, SqlDialect::SQLite);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.userText().toStdString(), c.message);
  }
}

// The cases include a date of the right shape for a day that does not exist, a date given to a
// text parameter, and 2,5, which is a number but no integer.
INSTANTIATE_TEST_SUITE_P(
    Values, SqlStatementBadValue,
    ::testing::Values(BadValue{"P_D", "amanhã", false, "O parâmetro P_D espera uma data, mas recebeu \"amanhã\"."},
                      BadValue{"P_D", "31/02/2026", false, "O parâmetro P_D espera uma data, mas recebeu \"31/02/2026\"."},
                      BadValue{"P_T", "", true, "O parâmetro P_T espera um texto, mas recebeu \"01/03/2026\"."},
                      BadValue{"P_N", "dez", false, "O parâmetro P_N espera um número, mas recebeu \"dez\"."},
                      BadValue{"P_I", "2,5", false, "O parâmetro P_I espera um inteiro, mas recebeu \"2,5\"."}));

TEST(SqlStatement, ADialectWithoutTextAndNoGeneralTextIsAnError) {
  // With only a SQLite block, PostgreSQL has nothing to fall back on, and the error must name both
  // the report and the database.
  const ReportDefinition onlySqlite = definition("[SQL SQLite]\nSELECT 1 AS A\n");
  const TReportParams params(onlySqlite.params);
  EXPECT_EQ(SqlStatement::prepare(onlySqlite, params, SqlDialect::SQLite).text, QStringLiteral("SELECT 1 AS A"));
  try {
    SqlStatement::prepare(onlySqlite, params, SqlDialect::PostgreSQL);
    FAIL() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("O relatório \"Teste\" não tem SQL para o banco PostgreSQL."));
  }
}

}  // namespace
