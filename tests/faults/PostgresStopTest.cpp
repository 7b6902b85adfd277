// PostgreSQL stopped under the server in the middle of a session, on a cluster of this suite.
#include "FaultScreen.h"
#include "PrivatePostgres.h"

#include <chrono>
#include <thread>

namespace {

class PostgresStop : public ScreenUnderFault {
 protected:
  static void SetUpTestSuite() { cluster_ = PrivatePostgres::start(&whyNot_); }
  static void TearDownTestSuite() { cluster_.reset(); }
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(TestDatabases::Engine::PostgreSQL);
    if (!cluster_) GTEST_SKIP() << "no private PostgreSQL cluster: " << whyNot_.toStdString();
    ScreenUnderFault::SetUp();
  }
  void TearDown() override {
    ScreenUnderFault::TearDown();
    serverDatabase_.reset();
  }
  // The screen keeps its SQLite company; the server reads the same company from PostgreSQL.
  DatabaseProfile serverDatabase() override {
    serverDatabase_ = cluster_->createDatabase();
    fillCompany(serverDatabase_->db());
    fillServerRows(serverDatabase_->db());
    return serverDatabase_->profile();
  }

  static std::unique_ptr<PrivatePostgres> cluster_;
  static QString whyNot_;
  std::unique_ptr<TestDatabases::TestDatabase> serverDatabase_;
};

std::unique_ptr<PrivatePostgres> PostgresStop::cluster_;
QString PostgresStop::whyNot_;

TEST_F(PostgresStop, IsReportedInTimeAndTheNextCallAfterTheClusterIsBackWorks) {
  const struct Row {
    const char* name;
    Action action;
    const char* mode;
    bool whileACallWaits;
  } rows[] = {
      {"fast stop between calls, lot check", Action::LotCheck, "fast", false},
      {"immediate stop between calls, ABC curve", Action::AbcCurve, "immediate", false},
      {"fast stop while the lot search waits", Action::LotSearch, "fast", true},
      {"immediate stop while the ABC curve waits", Action::AbcCurve, "immediate", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Filters typed;
    ASSERT_NO_FATAL_FAILURE(typeFiltersAndSucceedOnce(row.action, &typed));

    QString whyNot;
    Outcome refused;
    if (row.whileACallWaits) {
      // The server holds the call unread while its database goes away under its open session.
      server_->pause();
      std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!cluster_->stop(QString::fromLatin1(row.mode), &whyNot)) ADD_FAILURE() << whyNot.toStdString();
        server_->resume();
      });
      refused = run(row.action);
      stopper.join();
    } else {
      ASSERT_TRUE(cluster_->stop(QString::fromLatin1(row.mode), &whyNot)) << whyNot.toStdString();
      refused = run(row.action);
    }
    expectRefused(refused, QStringLiteral("banco de dados"), typed);
    // While the cluster stays down, every call says so, and says it in time.
    expectRefused(run(row.action), QStringLiteral("Não foi possível abrir o banco de dados PostgreSQL"), typed);

    ASSERT_TRUE(cluster_->startAgain(&whyNot)) << whyNot.toStdString();
    Outcome outcome = run(row.action);
    EXPECT_TRUE(outcome.produced) << outcome.shown.join(u'\n').toStdString() << "\n" << server_->log().right(2000).toStdString();
    EXPECT_EQ(filters(), typed);
  }
}

}  // namespace
