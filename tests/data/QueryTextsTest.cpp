/*
 * Runs the screen's own query texts on each engine and compares the rows with those of the demo
 * company. Most tests repeat one sequence: close the query, set its parameters, open it, then let
 * rowsOf turn the result into plain texts. The last test looks at the text itself, namely which
 * variant a dialect gets and what becomes of the parameter names. The cases describe behaviour
 * that has to be the same in every variant, so a change to one text must keep the others in step.
 */
#include "Database.h"
#include "ScreenQueries.h"
#include "TestDatabases.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

using TestDatabases::Engine;

namespace {

// The rows of an opened query, one text per row with the fields joined by "|".
QStringList rowsOf(TADOIBQuery& q) {
  // Needs an open query that can go back to its first row, and leaves the cursor at the end.
  // Hidden fields are included, which is why product rows begin with CDPRODUTO. A null shows as an
  // empty text between the bars.
  QStringList out;
  TDataSet& d = q.Query();
  for (d.First(); !d.Eof(); d.Next()) {
    QStringList r;
    for (const TField* f : d.Fields()) r << f->AsString();
    out << r.join(QLatin1Char('|'));
  }
  return out;
}

// A variant without a value stands for null, as opposed to QString(), which is still a text. The
// cases below test both.
const QVariant kNull;

// The parameters are variants so that a case can pass null; what appears in the failure message to
// tell the cases apart.
struct ValidCase {
  const char* what;
  QVariant code;
  QVariant level;
  QStringList expected;
};

class ScreenQueriesOnEngine : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    db_ = TestDatabases::TestDatabase::create(GetParam());
  }
  QString connection() const { return db_->connectionName(); }
  std::unique_ptr<TestDatabases::TestDatabase> db_;
};

TEST_P(ScreenQueriesOnEngine, BranchQueryOffersEveryBranchOrAsked) {
  auto q = ScreenQueries::qryFilial(connection());
  const QStringList all{QStringLiteral("0001|Matriz São Paulo"), QStringLiteral("0002|Filial Campinas"),
                        QStringLiteral("0003|Filial Curitiba")};
  // The flag wins over the code: 0002 with T lists all three branches, 0002 without it only
  // itself. With neither, nothing is listed; an empty code does not mean all.
  struct Case {
    QString code, all;
    QStringList expected;
  } cases[] = {
      {QString(), QStringLiteral("T"), all},  // as the branch look-up binds it
      {QStringLiteral("0002"), QString(), {all[1]}}, {QStringLiteral("0002"), QStringLiteral("T"), all},
      {QStringLiteral("0009"), QString(), {}},       {QString(), QString(), {}},
  };
  for (const Case& c : cases) {
    q->Close();
    q->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(c.all);
    q->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(c.code);
    q->Open();
    EXPECT_EQ(rowsOf(*q), c.expected) << "P_CDFILIAL=" << c.code.toStdString() << " P_TCDFILIAL=" << c.all.toStdString();
    // rowsOf has moved to the end by now, so IsEmpty must speak of the result and not of the
    // cursor's position.
    EXPECT_EQ(q->IsEmpty(), c.expected.isEmpty());
  }
}

TEST_P(ScreenQueriesOnEngine, ProductSearchListsOneLevelInTreeOrder) {
  auto q = ScreenQueries::qryPesqProd(connection(), QStringLiteral("9.99.999;1;_"));
  q->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
  q->Open();
  const QStringList rows = rowsOf(*q);
  ASSERT_EQ(rows.size(), 24);
  EXPECT_EQ(rows.first(), QStringLiteral("0000003|1.01.001|Pão de Forma Integral Tipo 1"));
  EXPECT_EQ(rows.last(), QStringLiteral("0000034|2.04.003|Farinha de Trigo Especial"));
  QStringList codes;
  // Takes the second of the joined fields: 0000003|1.01.001|Pão de Forma Integral Tipo 1 gives
  // 1.01.001.
  for (const QString& r : rows) codes << r.section(QLatin1Char('|'), 1, 1);
  QStringList sorted = codes;
  // Codes of level 3 have the same length and padded numbers, so plain text order is also tree
  // order.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(codes, sorted);
  // rowsOf left the cursor at the end, and the display text is wanted for the first row.
  q->Query().First();
  EXPECT_EQ(q->Query().FieldByName(QStringLiteral("CDARVPROD")).DisplayText(), u"1.01.001");

  q->Close();
  q->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("1"));
  q->Open();
  EXPECT_EQ(rowsOf(*q),
            (QStringList{QStringLiteral("0000001|1|Produtos Acabados"), QStringLiteral("0000018|2|Matérias-Primas Agrícolas")}));
}

TEST_P(ScreenQueriesOnEngine, ProductValidationFindsOnlyTheGivenLevel) {
  auto q = ScreenQueries::qryValidProd(connection());
  // A code counts only together with its level: 1.01 exists at level 2, so asking for it at level
  // 3 finds nothing. A null level drops that condition. 101001 is not found because the comparison
  // uses the stored text with its dots; the mask affects display alone.
  const ValidCase cases[] = {
      {"last-level product", QStringLiteral("1.01.001"), QStringLiteral("3"), {QStringLiteral("Pão de Forma Integral Tipo 1")}},
      {"raw material", QStringLiteral("2.03.002"), QStringLiteral("3"), {QStringLiteral("Suco Concentrado de Laranja Tipo 1")}},
      {"upper level asked as a product", QStringLiteral("1.01"), QStringLiteral("3"), {}},
      {"upper level at its own level", QStringLiteral("1.01"), QStringLiteral("2"), {QStringLiteral("Pães e Bolos")}},
      {"no level accepts any level", QStringLiteral("2"), kNull, {QStringLiteral("Matérias-Primas Agrícolas")}},
      {"unknown code", QStringLiteral("9.99.999"), QStringLiteral("3"), {}},
      {"code without its literals", QStringLiteral("101001"), QStringLiteral("3"), {}},
      {"empty code", QString(), QStringLiteral("3"), {}},
      {"null code", kNull, QStringLiteral("3"), {}},
  };
  for (const ValidCase& c : cases) {
    q->Close();
    // setValue takes the variant as it is, so a null code or level reaches the query as null and
    // not as an empty text.
    q->ParamByName(QStringLiteral("P_CDARVPROD")).setValue(c.code);
    q->ParamByName(QStringLiteral("CDNVPRODUTO")).setValue(c.level);
    q->Open();
    EXPECT_EQ(rowsOf(*q), c.expected) << c.what;
  }
}

TEST_P(ScreenQueriesOnEngine, EachDialectRunsItsOwnText) {
  auto valid = ScreenQueries::qryValidProd(connection());
  auto branch = ScreenQueries::qryFilial(connection());
  const SqlDialect d = Database::dialect(db_->db());
  // The comparison is exact, blank lines included. Outside InterBase, qryFilial must give SQL()
  // and not SQL_ORACLE(), whose two extra empty lines would show. qryValidProd has no SQL() text,
  // so its SQL_ORACLE() is used.
  EXPECT_EQ(valid->textFor(d), (d == SqlDialect::InterBase ? valid->SQL_IB() : valid->SQL_ORACLE()).join(u'\n'));
  EXPECT_EQ(branch->textFor(d), (d == SqlDialect::InterBase ? branch->SQL_IB() : branch->SQL()).join(u'\n'));
  valid->ParamByName(QStringLiteral("P_CDARVPROD")).setAsString(QStringLiteral("1.01.001"));
  valid->ParamByName(QStringLiteral("CDNVPRODUTO")).setAsString(QStringLiteral("3"));
  valid->Open();
  // Both names have become placeholders and no colon is left, so the values travel apart from the
  // text.
  EXPECT_EQ(valid->lastStatement().count(u'?'), 2);
  EXPECT_EQ(valid->lastStatement().indexOf(u':'), -1);
}

// The label becomes part of the test's name, so a failure tells which engine it happened on.
INSTANTIATE_TEST_SUITE_P(Engines, ScreenQueriesOnEngine, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

}  // namespace
