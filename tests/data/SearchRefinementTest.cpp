// The search list's refinement in the database: the Firebird text of the product search, the
// matching that ignores accents and case, the orders of each column, and the fixed list of
// columns a refinement may name.
#include "DataSetTableModel.h"
#include "Database.h"
#include "EDatabaseError.h"
#include "RefinedStatement.h"
#include "ScreenQueries.h"
#include "TestDatabases.h"
#include "TextFolding.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <algorithm>

using TestDatabases::Engine;

namespace {

struct Product {
  QString code;
  QString tree;
  QString name;
  bool operator==(const Product&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Product& p) {
  return out << (p.code + u'|' + p.tree + u'|' + p.name).toStdString();
}

// Every row of the opened query, read to its end.
std::vector<Product> productsOf(TADOIBQuery& q) {
  std::vector<Product> out;
  TDataSet& d = q.Query();
  for (d.First(); !d.Eof(); d.Next())
    out.push_back({d.FieldByName(QStringLiteral("CDPRODUTO")).AsString(), d.FieldByName(QStringLiteral("CDARVPROD")).AsString(),
                   d.FieldByName(QStringLiteral("NMPRODUTO")).AsString()});
  return out;
}

DataSetRefinement searchFor(const QString& text, const QString& orderField = {}, bool descending = false) {
  return {text, {QStringLiteral("CDARVPROD"), QStringLiteral("NMPRODUTO")}, orderField, descending};
}

class SearchOnEngine : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    db_ = TestDatabases::TestDatabase::create(GetParam(), {.size = *DemoData::namedSize(QStringLiteral("demo"))});
    // Names shared by several products, and two that differ only in accents and case.
    QSqlDatabase db = db_->db();
    int n = 0;
    for (const char* name : {"Açúcar Mascavo Tipo 1", "Açúcar Mascavo Tipo 1", "ACUCAR MASCAVO TIPO 1", "acucar mascavo tipo 1",
                             "Pão de Queijo Congelado Tipo 1"}) {
      QSqlQuery insert(db);
      insert.prepare(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) VALUES (?, ?, ?, '3')"));
      insert.addBindValue(QStringLiteral("X%1").arg(++n, 6, 10, QLatin1Char('0')));
      insert.addBindValue(QStringLiteral("9.99.%1").arg(n, 3, 10, QLatin1Char('0')));
      insert.addBindValue(QString::fromUtf8(name));
      ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    }
    search_ = ScreenQueries::qryPesqProd(db_->connectionName(), QStringLiteral("9.99.999;1;_"));
    search_->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
    search_->Open();
    all_ = productsOf(*search_);
  }

  std::vector<Product> refined(const DataSetRefinement& r) {
    search_->refine(r);
    return productsOf(*search_);
  }

  std::unique_ptr<TestDatabases::TestDatabase> db_;
  std::unique_ptr<TADOIBQuery> search_;
  std::vector<Product> all_;
};

// The Firebird text (no DISTINCT: the key makes the rows distinct) lists what the screen's own
// text lists, in the same order, on every engine: run both on each.
TEST_P(SearchOnEngine, TheFirebirdTextListsTheScreensRowsInItsOrder) {
  auto firebirdText = ScreenQueries::qryPesqProd(db_->connectionName(), QStringLiteral("9.99.999;1;_"));
  firebirdText->SQL() = firebirdText->SQL_IB();
  auto screenText = ScreenQueries::qryPesqProd(db_->connectionName(), QStringLiteral("9.99.999;1;_"));
  screenText->SQL_IB() = screenText->SQL();
  for (auto* q : {firebirdText.get(), screenText.get()}) {
    q->ParamByName(QStringLiteral("P_CDNVPRODUTO")).setAsString(QStringLiteral("3"));
    q->Open();
  }
  const std::vector<Product> expected = productsOf(*screenText);
  EXPECT_EQ(expected.size(), 605u);
  EXPECT_EQ(productsOf(*firebirdText), expected);
  EXPECT_EQ(all_, expected);
}

// Every spelling of a word finds the same rows, the rows whose code or name holds it once case
// and accents are set aside; the text is data, never SQL or a pattern.
TEST_P(SearchOnEngine, MatchingIgnoresAccentsAndCaseAndTakesTheTextLiterally) {
  auto expectedFor = [&](const QString& text) {
    std::vector<Product> out;
    for (const Product& p : all_)
      if (TextFolding::fold(p.tree).contains(TextFolding::fold(text)) ||
          TextFolding::fold(p.name).contains(TextFolding::fold(text)))
        out.push_back(p);
    return out;
  };
  const std::vector<Product> sugar = refined(searchFor(QStringLiteral("açúcar")));
  ASSERT_GE(sugar.size(), 5u);
  EXPECT_EQ(sugar, expectedFor(QStringLiteral("açúcar")));
  for (const char* spelling : {"acucar", "ACUCAR", "Açucar", "AÇÚCAR", "açúcar "})
    EXPECT_EQ(refined(searchFor(QString::fromUtf8(spelling).trimmed())), sugar) << spelling;
  EXPECT_EQ(refined(searchFor(QStringLiteral("pao de queijo"))), expectedFor(QStringLiteral("pão de queijo")));
  EXPECT_EQ(refined(searchFor(QStringLiteral("9.99.00"))).size(), 5u) << "the code is searched too";

  for (const char* literal : {"%", "_", "a%o", "' OR '1'='1", "\\", "*", "acucar' --"})
    EXPECT_TRUE(refined(searchFor(QString::fromUtf8(literal))).empty()) << literal;
  EXPECT_EQ(refined(searchFor(QString())), all_);
}

// Each column in each direction, sorted by the database; equal names keep the code order.
TEST_P(SearchOnEngine, SortsByEachColumnBothWays) {
  auto byName = [](const Product& a, const Product& b) { return a.name != b.name ? a.name < b.name : a.tree < b.tree; };
  std::vector<Product> expected = all_;
  std::sort(expected.begin(), expected.end(), byName);
  EXPECT_EQ(refined(searchFor({}, QStringLiteral("NMPRODUTO"))), expected);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(refined(searchFor({}, QStringLiteral("NMPRODUTO"), true)), expected);
  expected = all_;
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(refined(searchFor({}, QStringLiteral("CDARVPROD"), true)), expected);

  std::vector<Product> sugar = refined(searchFor(QStringLiteral("acucar")));
  std::sort(sugar.begin(), sugar.end(), byName);
  EXPECT_EQ(refined(searchFor(QStringLiteral("acucar"), QStringLiteral("NMPRODUTO"))), sugar);

  search_->Close();
  search_->Open();
  EXPECT_EQ(productsOf(*search_), all_) << "Close forgets the refinement";
}

// A refinement names columns of the query's select list, nothing else, and is never written as SQL.
TEST_P(SearchOnEngine, OnlyColumnsOfTheSelectListAreAccepted) {
  for (const char* field : {"NMPRODUTO; DROP TABLE PRODUTO", "CDNVPRODUTO", "1", "NMPRODUTO DESC"}) {
    EXPECT_THROW(search_->refine(searchFor({}, QString::fromUtf8(field))), EDatabaseError) << field;
    EXPECT_FALSE(search_->Active());
  }
  search_->Open();
  EXPECT_EQ(productsOf(*search_), all_);
}

// The list sorted by the database reads only what it shows, like the list in the query's order.
TEST_P(SearchOnEngine, ASortedListReadsOnlyItsFirstScreen) {
  DataSetTableModel model(&search_->Query(), true);
  model.setRefineAtSource(true);
  ASSERT_TRUE(model.canSort());
  model.sort(1, Qt::DescendingOrder);
  EXPECT_LE(search_->Query().fetchedRows(), DataSetTableModel::kBatchRows + 1);
  const auto last =
      std::max_element(all_.begin(), all_.end(), [](const Product& a, const Product& b) { return a.name < b.name; });
  EXPECT_EQ(model.index(0, 1).data().toString(), last->name);
  model.setFilter(QStringLiteral("ACUCAR MASCAVO"));
  ASSERT_GE(model.rowCount(), 4);
  EXPECT_LE(search_->Query().fetchedRows(), DataSetTableModel::kBatchRows + 1);
  EXPECT_TRUE(model.lastError().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Engines, SearchOnEngine, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

// Which texts can be refined, and how a refinement is written into one.
TEST(RefinedStatement, RefinesOnlyAPlainSelect) {
  struct Case {
    const char* sql;
    bool refinable;
  };
  const Case cases[] = {
      {"SELECT A, B FROM T", true},
      {"SELECT DISTINCT P.A, P.B FROM T P WHERE P.C = :X ORDER BY P.A", true},
      {"SELECT A FROM T WHERE B = 'ORDER BY x' AND C IN (SELECT C FROM U ORDER BY C) ORDER BY A", true},
      {"SELECT EXTRACT(YEAR FROM D) AS Y FROM T -- ORDER BY\n", true},
      {"SELECT A, COUNT(*) FROM T GROUP BY A", false},
      {"SELECT A FROM T UNION SELECT A FROM U", false},
      {"SELECT FIRST 10 A FROM T", false},
      {"SELECT A FROM T WHERE (B = 1", false},
      {"UPDATE T SET A = 1", false},
  };
  for (const Case& c : cases) EXPECT_EQ(RefinedStatement::isRefinable(QString::fromUtf8(c.sql)), c.refinable) << c.sql;

  // Columns are known by their names in the select list: a plain column, or an alias.
  const QString aliased = QStringLiteral("SELECT T.A, B + C, UPPER(D) AS NOME, E F FROM T");
  auto orderBy = [&](const char* field) {
    return RefinedStatement::build(aliased, SqlDialect::SQLite, {{}, {}, QString::fromLatin1(field), false});
  };
  EXPECT_TRUE(orderBy("A").value().endsWith(u"ORDER BY T.A"));
  EXPECT_TRUE(orderBy("NOME").value().endsWith(u"ORDER BY UPPER(D)"));
  EXPECT_TRUE(orderBy("F").value().endsWith(u"ORDER BY E"));
  EXPECT_THROW(orderBy("C"), EDatabaseError) << "B + C has no name";

  const QString screen = QStringLiteral(
      "SELECT DISTINCT\n   P.CDPRODUTO,\n   P.CDARVPROD,\n   P.NMPRODUTO\nFROM\n   PRODUTO P\nWHERE\n"
      "   P.CDNVPRODUTO =  :P_CDNVPRODUTO\nORDER BY\n   P.CDARVPROD\n\n");
  const DataSetRefinement byName{QStringLiteral("x"), {QStringLiteral("NMPRODUTO")}, QStringLiteral("NMPRODUTO"), true};
  EXPECT_EQ(RefinedStatement::build(screen, SqlDialect::SQLite, byName).value(),
            QStringLiteral("SELECT DISTINCT\n   P.CDPRODUTO,\n   P.CDARVPROD,\n   P.NMPRODUTO\nFROM\n   PRODUTO P\n"
                           "WHERE (P.CDNVPRODUTO =  :P_CDNVPRODUTO)\n"
                           "  AND (INSTR(FOLD_TEXT(P.NMPRODUTO), FOLD_TEXT(:ERP_PESQUISA_TEXTO)) > 0)\n"
                           "ORDER BY P.NMPRODUTO DESC, P.CDARVPROD DESC, P.CDPRODUTO DESC"));
}

TEST(TextFolding, FoldsCaseAndAccentsOfLatinLetters) {
  EXPECT_EQ(TextFolding::fold(u"Açúcar CRISTAL"), u"acucar cristal");
  EXPECT_EQ(TextFolding::fold(u"ÀÉÎÕÜÑ àéîõüñ Ç"), u"aeioun aeioun c");
  EXPECT_EQ(TextFolding::fold(u"9.99.001"), u"9.99.001");
  EXPECT_EQ(TextFolding::accentedLetters().size(), TextFolding::plainLetters().size());
  EXPECT_TRUE(TextFolding::accentedLetters().contains(u'Ç'));
}

}  // namespace
