// The lot check keeps its statements prepared on the session's connection between calls. A kept
// statement must hold nothing between calls (a writer goes on at once, and the next check sees
// what it wrote), must answer each call with that call's values only, and must not outlive a
// failure: once the table is back, the next call answers again.
#include "BranchSelection.h"
#include "Database.h"
#include "LotQuery.h"
#include "RemoteError.h"
#include "TestDatabases.h"
#include "WorkerDatabase.h"

#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

using TestDatabases::Engine;

namespace {
QStringList rowsOf(const DataPacket& packet) {
  QStringList rows;
  for (qsizetype r = 0; r < packet.rowCount; ++r)
    rows << QStringLiteral("%1|%2|%3")
                .arg(packet.columns[0].texts.at(r), packet.columns[1].texts.at(r), packet.columns[2].texts.at(r));
  return rows;
}

void exec(QSqlDatabase db, const QString& sql, const QVariantList& values = {}) {
  QSqlQuery q(db);
  ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString() << " [" << sql.toStdString() << "]";
  for (const QVariant& v : values) q.addBindValue(v);
  ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " [" << sql.toStdString() << "]";
}

BranchSelection branchesOf(const QStringList& codes) {
  BranchSelection branches;
  branches.codes = codes;
  return branches;
}

struct Lot {
  QString branch, number, subLot;
};

class LotStatements : public testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    database_ = TestDatabases::TestDatabase::create(GetParam());
    QSqlQuery q(database_->db());
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT CDFILIAL, NRLOTEESTQ, NRSUBLOTE FROM LOTEESTQ ORDER BY CDFILIAL, NRLOTEESTQ, NRSUBLOTE")));
    while (q.next()) lots_.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    ASSERT_GE(lots_.size(), 2u);
    session_ = std::make_unique<WorkerDatabase>(database_->profile(), QStringLiteral("lot-statements-session"), 10000);
  }
  void TearDown() override {
    session_.reset();
    database_.reset();
  }

  DataPacket check(const QStringList& codes, const QString& number) {
    return LotQuery::run(session_->statements(), branchesOf(codes), number);
  }
  // The same check on a connection of its own, with nothing kept from a call before.
  DataPacket freshCheck(const QStringList& codes, const QString& number) {
    const QString name = QStringLiteral("lot-statements-fresh");
    DataPacket packet;
    {
      QSqlDatabase db = database_->openConnection(name);
      StatementCache statements(db);
      packet = LotQuery::run(statements, branchesOf(codes), number);
    }
    Database::close(name);
    return packet;
  }

  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<WorkerDatabase> session_;
  std::vector<Lot> lots_;
};

TEST_P(LotStatements, AKeptStatementHoldsNothingBetweenCalls) {
  const Lot& lot = lots_.front();
  const QStringList before = rowsOf(check({lot.branch}, lot.number));
  ASSERT_FALSE(before.isEmpty());

  // A writer that may not wait at all: a reader's lock left behind by the check would refuse it.
  QSqlDatabase writer = database_->db();
  if (GetParam() == Engine::SQLite) exec(writer, QStringLiteral("PRAGMA busy_timeout = 0"));
  exec(writer,
       QStringLiteral(
           "INSERT INTO LOTEESTQ (CDFILIAL, NRLOTEESTQ, NRSUBLOTE, CDPRODUTO) SELECT CDFILIAL, NRLOTEESTQ, 'Z9', CDPRODUTO"
           " FROM LOTEESTQ WHERE CDFILIAL = ? AND NRLOTEESTQ = ? AND NRSUBLOTE = ?"),
       {lot.branch, lot.number, lot.subLot});

  QStringList expected = before;
  expected << QStringLiteral("%1|Z9|%2").arg(lot.number, lot.branch);
  expected.sort();
  QStringList after = rowsOf(check({lot.branch}, lot.number));
  after.sort();
  EXPECT_EQ(after, expected);
}

TEST_P(LotStatements, EachCallAnswersWithItsOwnValuesWhateverCameBefore) {
  // Lots and branch lists in turn, more lists than the cache keeps texts, each answered as a
  // connection that never ran the check answers it.
  QStringList branches;
  for (const Lot& lot : lots_)
    if (!branches.contains(lot.branch)) branches << lot.branch;
  const int kinds = int(StatementCache::kMaxStatements) + 8;
  for (int i = 0; i < 2 * kinds; ++i) {
    const Lot& lot = lots_[size_t(i) % lots_.size()];
    QStringList codes = branches.mid(0, 1 + i % int(branches.size()));
    for (int extra = 0; extra < i % kinds; ++extra) codes << QStringLiteral("X%1").arg(extra);
    const QString number = i % 5 == 4 ? QStringLiteral("no-such-lot") : lot.number;
    EXPECT_EQ(rowsOf(check(codes, number)), rowsOf(freshCheck(codes, number)))
        << "call " << i << ": " << codes.join(u',').toStdString();
  }
}

TEST_P(LotStatements, AfterAFailedCallTheNextOneAnswersOnceTheTableIsBack) {
  // Firebird cannot rename a table, and prepares every call afresh anyway.
  if (GetParam() == Engine::Firebird) GTEST_SKIP() << "Firebird keeps no statement between calls";
  const Lot& lot = lots_.front();
  const QStringList before = rowsOf(check({lot.branch}, lot.number));
  QSqlDatabase other = database_->db();
  auto ddl = [&](const char* sql) {
    QSqlQuery q(other);
    ASSERT_TRUE(q.exec(QString::fromLatin1(sql))) << q.lastError().text().toStdString();
  };
  ddl("ALTER TABLE LOTEESTQ RENAME TO LOTEESTQ_FORA");
  try {
    check({lot.branch}, lot.number);
    // PostgreSQL's prepared statement follows the table it was planned for, whatever its name.
    EXPECT_EQ(GetParam(), Engine::PostgreSQL) << "the check answered without its table";
  } catch (const RemoteError& e) {
    EXPECT_NE(e.userText().indexOf(u"os lotes de estoque"), -1) << e.userText().toStdString();
  }
  ddl("ALTER TABLE LOTEESTQ_FORA RENAME TO LOTEESTQ");
  EXPECT_EQ(rowsOf(check({lot.branch}, lot.number)), before);
}

INSTANTIATE_TEST_SUITE_P(Engines, LotStatements, testing::ValuesIn(TestDatabases::allEngines()),
                         [](const testing::TestParamInfo<Engine>& info) {
                           return TestDatabases::engineLabel(info.param).toStdString();
                         });
}  // namespace
