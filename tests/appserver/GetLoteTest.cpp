/*
 * Calls the server's GetLote through a real link, once per database engine, and compares the
 * answer with fixed fixture rows. Each test gets its own link, while the servers behind it are
 * shared until the suite ends. The branch list travels by reference, so a call has two results to
 * check: the returned packet and the list as the server hands it back.
 */
#include "AnswerFields.h"
#include "CheckResultServ.h"
#include "ENetError.h"
#include "ServerTestSupport.h"
#include "TClientDataSet.h"
#include "TField.h"

#include <gtest/gtest.h>

using TestDatabases::Engine;

namespace {
const QStringList kLotFields = AnswerColumns::names(AnswerColumns::lot);

class GetLote : public testing::TestWithParam<Engine> {
 protected:
  static void TearDownTestSuite() { releaseServers(); }
  void TearDown() override {
    if (HasFailure()) printServerLogs();
  }
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    link_ = linkTo(fixtureServer(GetParam()).server->port());
  }

  // Overwrites the caller's list with what the server returns, so pass a fresh copy for each call.
  OleVariant call(QString& list, const QString& lot, const QString& flag) {
    return link_->AppServer().call(QStringLiteral("GetLote"),
                                   {NetArg::ref(list), NetArg::value(OleVariant(lot)), NetArg::value(OleVariant(flag))});
  }

  std::unique_ptr<TNetConnection> link_;
};
}  // namespace

TEST_P(GetLote, FindsOrListsTheLotsOfTheBranches) {
  struct Case {
    QString list, lot, flag;
    QStringList rows;
    QString listBack;
  };
  // 27 characters: a lot code this long matches nothing and is no error.
  const QString tooLong = QStringLiteral("L1") + QString(25, u'0');
  // Lots match exactly, by case and trailing blank: "L7" finds nothing, "L7 " finds branch 0002.
  // With flag "T" the lot is ignored, so "L1" in branch 0002 still lists L2 and L7. The list comes
  // back trimmed and without repeats in first-seen order, " 0003 , 0001,0003" as "0003,0001", yet
  // the rows stay sorted by lot.
  const std::vector<Case> cases{
      {"T", "L1", "", {"L1|01|0001", "L1|01|0003", "L1|02|0001"}, "T"},
      {"0002", "L1", "", {}, "0002"},
      {" 0003 , 0001,0003", "L1", "", {"L1|01|0001", "L1|01|0003", "L1|02|0001"}, "0003,0001"},
      {"0001", "L9", "", {}, "0001"},
      {"T", "l1", "", {}, "T"},
      {"T", "L7", "", {}, "T"},
      {"T", "L7 ", "", {"L7 |01|0002"}, "T"},
      {"T", tooLong, "", {}, "T"},
      {"00011,0001", "L1", "", {"L1|01|0001", "L1|02|0001"}, "00011,0001"},
      {"0002", "", "T", {"L2|01|0002", "L7 |01|0002"}, "0002"},
      {"0002", "L1", "T", {"L2|01|0002", "L7 |01|0002"}, "0002"},
      {"T",
       "",
       "T",
       {"L1|01|0001", "L1|01|0003", "L1|02|0001", "L2|01|0002", "L4|01|0004", "L4|02|0004", "L5|01|0005", "L7 |01|0002"},
       "T"},
  };
  for (const Case& c : cases) {
    QString list = c.list;
    const DataPacket packet = Consiste::CheckResultServ(call(list, c.lot, c.flag), false, 0);
    EXPECT_TRUE(hasColumnsOf(packet, AnswerColumns::lot)) << c.list.toStdString();
    EXPECT_EQ(rowsOf(packet, kLotFields), c.rows)
        << c.list.toStdString() << " / " << c.lot.toStdString() << " / " << c.flag.toStdString();
    EXPECT_EQ(list, c.listBack) << c.list.toStdString();
  }
}

TEST_P(GetLote, AnswerLoadsIntoTheLotDataSetByFieldName) {
  TClientDataSet cdsLote;
  addAnswerFields(cdsLote, AnswerColumns::lot);
  QString list = QStringLiteral("0004");
  cdsLote.setData(Consiste::CheckResultServ(call(list, QString(), QStringLiteral("T")), false, 0));
  // Stops here on a wrong count, since the field read below needs a current row; of L4's sublots
  // 01 and 02, the first is current.
  ASSERT_EQ(cdsLote.RecordCount(), 2);
  EXPECT_EQ(cdsLote.FieldByName(QStringLiteral("NRSUBLOTE")).AsString(), QStringLiteral("01"));

  // A lot that is not there: the set is open and empty, which the screen reads as "not registered".
  list = QStringLiteral("0004");
  // Reloads the same data set, so the two earlier rows must be gone.
  cdsLote.setData(Consiste::CheckResultServ(call(list, QStringLiteral("L1"), QString()), false, 0));
  EXPECT_TRUE(cdsLote.Active());
  EXPECT_TRUE(cdsLote.IsEmpty());
}

TEST_P(GetLote, RefusesAllFlagsAndListsItCannotRead) {
  struct Case {
    QString list, flag, message;
  };
  // A list of only commas and blanks counts as empty, and the flag is case-sensitive.
  const std::vector<Case> cases{
      {"", "", "A lista de filiais não contém nenhuma filial."},
      {" , ", "T", "A lista de filiais não contém nenhuma filial."},
      {"T", "X", "O argumento 3 de GetLote deve ser \"T\" ou vazio."},
      {"T", "t", "O argumento 3 de GetLote deve ser \"T\" ou vazio."},
  };
  for (const Case& c : cases) {
    QString list = c.list;
    const OleVariant answer = call(list, QStringLiteral("L1"), c.flag);
    ASSERT_TRUE(answer.isError()) << c.list.toStdString();
    EXPECT_EQ(answer.errorMessage(), c.message);
    EXPECT_EQ(list, c.list) << "a failed call hands nothing back";
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, GetLote, testing::ValuesIn(TestDatabases::allEngines()), engineName);
