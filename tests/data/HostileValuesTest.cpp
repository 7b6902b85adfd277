/*
 * Binds each hostile text to the parameters of the screen queries on a real engine, and checks
 * that no row is found and the database keeps its content. A digest taken before the first query
 * is compared with one taken after the last. The same three query objects serve the whole run, so
 * a value that makes one fail must leave it fit for the next. An ordinary look-up at the end shows
 * that this held. A second test fixes the error text for a NUL character.
 */
#include "EDatabaseError.h"
#include "HostileValues.h"
#include "ScreenQueries.h"
#include "TestDatabases.h"

#include <gtest/gtest.h>

using TestDatabases::Engine;
using TestDatabases::hostileValues;

namespace {

// A hostile value finds nothing: no row has it as a key, and none of them is the all-flag.
// An engine may refuse a value instead (Firebird refuses a text longer than the column it is
// compared with; every engine refuses a NUL): then the query fails with a message.
void expectNothingFound(TADOIBQuery& q, const QString& value, const char* where) {
  // Forty characters are enough to recognise the value, and they keep a very long one from
  // flooding the failure message.
  const std::string shown = value.left(40).toStdString();
  try {
    q.Close();
    q.Open();
    EXPECT_TRUE(q.IsEmpty()) << where << " found rows for [" << shown << "]";
  } catch (const EDatabaseError& e) {
    EXPECT_FALSE(e.userText().isEmpty()) << where;
  }
  // Reached after a result and after a refusal alike, so the caller can set new parameters on a
  // closed query.
  q.Close();
}

class HostileValuesOnEngine : public ::testing::TestWithParam<Engine> {};

TEST_P(HostileValuesOnEngine, AreBoundAsValuesAndChangeNothing) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  // The database is declared before the queries, so it outlives them when the test ends.
  auto t = TestDatabases::TestDatabase::create(GetParam());
  const QString connection = t->connectionName();
  const QByteArray before = TestDatabases::contentDigest(t->db());

  auto branch = ScreenQueries::qryFilial(connection);
  auto search = ScreenQueries::qryPesqProd(connection, QStringLiteral("9.99.999;1;_"));
  auto valid = ScreenQueries::qryValidProd(connection);
  for (const QString& value : hostileValues()) {
    // The value is tried as the code, as the all-flag and as both. The other parameter is left
    // empty, which by itself matches no branch, so a row found could come only from the value.
    for (const auto& [code, all] : {std::pair{value, QString()}, std::pair{QString(), value}, std::pair{value, value}}) {
      branch->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(code);
      branch->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(all);
      expectNothingFound(*branch, value, "qryFilial");
    }
    search->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(value);
    expectNothingFound(*search, value, "qryPesqProd");
    // 1.01.001 is a real product of level 3, and a null level accepts any level. A hostile level
    // that got lost on the way would therefore bring up that product and be noticed.
    for (const auto& [code, level] : {std::pair{value, QStringLiteral("3")}, std::pair{QStringLiteral("1.01.001"), value}}) {
      valid->ParamByName(QStringLiteral("P_CDARVPROD")).setAsString(code);
      valid->ParamByName(QStringLiteral("CDNVPRODUTO")).setAsString(level);
      expectNothingFound(*valid, value, "qryValidProd");
    }
  }
  EXPECT_EQ(TestDatabases::contentDigest(t->db()), before);

  // The same queries still work after all that.
  branch->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QStringLiteral("0001"));
  // With the all-flag empty, the code alone selects the branch, so the row read below is 0001 and
  // not merely the first of all.
  branch->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QString());
  branch->Open();
  EXPECT_EQ(branch->Query().FieldByName(QStringLiteral("NMFILIAL")).AsString(), u"Matriz São Paulo");
}

TEST_P(HostileValuesOnEngine, NulCharacterIsRefusedByName) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  auto t = TestDatabases::TestDatabase::create(GetParam(), {.withDemoData = false});
  auto branch = ScreenQueries::qryFilial(t->connectionName());
  branch->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QString());
  // A text cut off at the NUL would be exactly T, the flag that opens all branches, so it must be
  // refused and not shortened.
  branch->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T") + QChar(0));
  try {
    branch->Open();
    FAIL() << "a NUL character must be refused";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("qryFilial: o valor do parâmetro P_TCDFILIAL contém um caractere nulo, que o "
                                           "banco de dados não aceita."));
  }
  EXPECT_FALSE(branch->Active());
}

INSTANTIATE_TEST_SUITE_P(Engines, HostileValuesOnEngine, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

}  // namespace
