/*
 * Checks the schema by asking a real engine: columns are selected by name, keys are tested with
 * inserts the engine must refuse, and the dialect's null helpers are called with and without a
 * value. Each test runs once for every engine in the suite's list, skips an engine that is not
 * available, and creates its own database without demo data, so rows inserted by one test are not
 * seen by another.
 */
#include "Database.h"
#include "Schema.h"
#include "TestDatabases.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using TestDatabases::Engine;
using TestDatabases::TestDatabase;

namespace {

class SchemaOnEngine : public ::testing::TestWithParam<Engine> {};

// Binds the values to the question marks in order and gives the first column of the first row, or
// an invalid QVariant when no row comes. A failed prepare or exec is recorded but does not stop
// the calling test.
QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
  QSqlQuery q(db);
  EXPECT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
  for (const QVariant& v : values) q.addBindValue(v);
  EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << " | " << sql.toStdString();
  return q.next() ? q.value(0) : QVariant();
}

TEST_P(SchemaOnEngine, CreatesEveryTableWithTheAgreedColumns) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  auto t = TestDatabase::create(GetParam(), {.withDemoData = false});
  const QSqlDatabase db = t->db();
  EXPECT_TRUE(Schema::exists(db));
  QSqlQuery q(db);
  // No product was inserted, so what counts is that the statement runs: a missing or renamed
  // column makes exec fail. Additional columns would go unnoticed.
  ASSERT_TRUE(
      q.exec(QStringLiteral("SELECT CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, SGUNIDADE, VLCUSTOUNIT, "
                            "TPPRODUTO FROM PRODUTO")))
      << q.lastError().text().toStdString();
  ASSERT_TRUE(
      q.exec(QStringLiteral("SELECT CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTPREVISTA, "
                            "QTCONSUMIDA, QTPERDA, VLCUSTOUNIT FROM CONSUMOOP")))
      << q.lastError().text().toStdString();
}

TEST_P(SchemaOnEngine, KeysRefuseDuplicatesAndDanglingReferences) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  auto t = TestDatabase::create(GetParam(), {.withDemoData = false});
  QSqlDatabase db = t->db();
  QSqlQuery q(db);
  ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Matriz')")));
  // Only the code repeats, the name differs, so the refusal comes from the key on CDFILIAL.
  EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES ('0001', 'Outra')")));
  ASSERT_TRUE(
      q.exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) "
                            "VALUES ('1', '1', 'Grupo', '1')")));
  // CDPRODUTO '2' is new while CDARVPROD '1' is taken, which leaves the tree code as the
  // duplicate.
  EXPECT_FALSE(
      q.exec(QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) "
                            "VALUES ('2', '1', 'Mesmo código de árvore', '1')")))
      << "CDARVPROD must be unique";
  // Product '1' exists from the insert above and branch '0009' does not, so the branch is the
  // dangling reference.
  EXPECT_FALSE(
      q.exec(QStringLiteral("INSERT INTO LOTEESTQ (CDFILIAL, NRLOTEESTQ, NRSUBLOTE, CDPRODUTO) "
                            "VALUES ('0009', 'L1', '01', '1')")))
      << "a lot of an unknown branch must be refused";
}

TEST_P(SchemaOnEngine, ProvidesTheDialectRoutines) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  auto t = TestDatabase::create(GetParam(), {.withDemoData = false});
  const QSqlDatabase db = t->db();
  // A null that still carries the string type, so the driver binds NULL and not an empty string.
  const QVariant null(QMetaType(QMetaType::QString));
  if (Database::dialect(db) == SqlDialect::InterBase) {
    // InterBase gets the parameter through the PARAM routine, which hands it back as a column; the
    // accented text shows that it survives the round trip.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT P.PARAM FROM PARAM(?) P"), {QStringLiteral("ação")}).toString(),
              QStringLiteral("ação"));
    EXPECT_TRUE(scalar(db, QStringLiteral("SELECT P.PARAM FROM PARAM(?) P"), {null}).isNull());
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT NVLSTR(P.PARAM, 'b') FROM PARAM(?) P"), {null}).toString(), u"b");
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT NVLSTR(P.PARAM, 'b') FROM PARAM(?) P"), {QStringLiteral("a")}).toString(), u"a");
  } else {
    // The other engines take the parameter directly inside NVL: null gives 'b', and 'a' stays 'a'.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT NVL(?, 'b')"), {null}).toString(), u"b");
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT NVL(?, 'b')"), {QStringLiteral("a")}).toString(), u"a");
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, SchemaOnEngine, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

}  // namespace
