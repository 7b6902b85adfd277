/*
 * Cancels reports while their query is still executing and checks that the run ends with EAbort,
 * leaves no output file and shows no message. The first suite does so on each database engine
 * through a progress object that throws after a while, then runs another report over the same
 * connection. The second uses the real progress dialog and presses its button or Esc from a timer.
 * Both depend on a query so slow that it cannot finish by itself before the cancel arrives.
 */
#include "EAbort.h"
#include "ReportDefinitionParser.h"
#include "ReportRunner.h"
#include "ReportTestKit.h"
#include "RunProgress.h"
#include "ScriptedPrompts.h"
#include "TestDatabases.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ReportTestKit;
using DbEngine = TestDatabases::Engine;

namespace {

// A query that runs for minutes on each engine before its first row.
ReportDefinition slowReport() {
  // A section that names an engine holds the query for that engine. The plain one reads a Firebird
  // system table, which SQLite and PostgreSQL do not have.
  auto result = ReportDefinitionParser::parse(
      "[Report]\nTitle = Consulta demorada\n"
      "[SQL]\nSELECT COUNT(*) AS N FROM RDB$TYPES A, RDB$TYPES B, RDB$TYPES C, RDB$TYPES D, RDB$TYPES E\n"
      "[SQL SQLite]\nWITH RECURSIVE S(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM S WHERE I < 4000000000)\n"
      "SELECT COUNT(*) AS N FROM S\n"
      "[SQL PostgreSQL]\nSELECT 1 AS N FROM pg_sleep(900)\n"
      "[Columns]\nN | Linhas | 10 | Integer\n",
      QStringLiteral("lenta.rpt"), QStringLiteral("MAV714"));
  // A definition that fails to parse becomes an exception with the parser's message, so the test
  // does not go on without a report.
  if (auto* e = std::get_if<ReportLoadError>(&result)) throw std::runtime_error(e->toString().toStdString());
  return std::get<ReportDefinition>(result);
}

// Cancels as a person would, a moment after the report started, while the engine still executes.
class CancelWhileQuerying : public RunProgress {
 public:
  // The phases go to the caller's list because this object belongs to the run and cannot be asked
  // afterwards. The clock starts when the run creates it.
  explicit CancelWhileQuerying(QStringList& phases) : phases_(phases) { clock_.start(); }
  void phase(const QString& text, qint64) override { phases_ << text; }
  void advance(qint64) override {}
  void pulse(qint64) override {
    // The first pulse at or after 300 ms throws: of pulses at 280 and 330 ms, the second one
    // cancels.
    if (clock_.elapsed() >= 300) throw EAbort();
  }

 private:
  QStringList& phases_;
  QElapsedTimer clock_;
};

class CancellingAReport : public ::testing::TestWithParam<DbEngine> {
 protected:
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    TestDatabases::Content schemaOnly;
    schemaOnly.withDemoData = false;
    database_ = TestDatabases::TestDatabase::create(GetParam(), schemaOnly);
    engine_.db = database_->db();
  }
  // Hidden files count too, so a partly written file under a dot name would also be noticed.
  QStringList outputs() const { return QDir(out_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

  std::unique_ptr<TestDatabases::TestDatabase> database_;
  ReportTestKit::Engine engine_;
  QTemporaryDir out_;
  ScopedScriptedPrompts prompts_;
};

// The engine itself stops the statement: run() returns only once the query's thread has ended,
// and the query would otherwise run for minutes.
TEST_P(CancellingAReport, StopsTheStatementWhileTheEngineExecutesIt) {
  QStringList phases;
  engine_.progress = [&phases] { return std::make_unique<CancelWhileQuerying>(phases); };
  const ReportDefinition slow = slowReport();
  EXPECT_THROW(engine_.run(slow, TReportParams(), ReportOutput::Csv, out_.filePath(QStringLiteral("lenta.csv"))), EAbort);
  // A single phase shows that the cancel came during the query, before the run announced any later
  // step.
  EXPECT_EQ(phases, QStringList{QStringLiteral("Consultando o banco de dados...")});
  EXPECT_TRUE(outputs().isEmpty());
  EXPECT_TRUE(prompts_->shown.empty());
  if (GetParam() == DbEngine::PostgreSQL) {
    QSqlQuery q(database_->db());
    // Asks the server itself whether the statement lives on. This query contains the searched text
    // too, so its own backend is left out by pid.
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE query LIKE '%pg_sleep(900)%' "
                              "AND state = 'active' AND pid <> pg_backend_pid()")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
  }
  // The connection serves the next report as before.
  QStringList none;
  // Replaces the progress object that gives up after 300 ms, so that the next run is not ended by
  // that clock.
  engine_.progress = [&none] { return std::make_unique<CancellingProgress>(1'000'000, &none); };
  const QString after = out_.filePath(QStringLiteral("depois.csv"));
  // The schema has no rows, so the run ends with its "no rows" message.
  EXPECT_THROW(engine_.run(report(QStringLiteral("Consumo x Perda na Produção")), TReportParams(), ReportOutput::Csv, after),
               EReportNoRows);
  // The one message is that of the second run, since the cancelled one had shown none.
  EXPECT_EQ(prompts_->shown.size(), 1U);
  EXPECT_FALSE(QFile::exists(after));
}

INSTANTIATE_TEST_SUITE_P(OnEachEngine, CancellingAReport, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

// The progress dialog of the real runner: up within 300 ms while the query is still executing,
// with a "Cancelar" that works, by click or by Esc.
class ProgressWhileQuerying : public ::testing::TestWithParam<bool> {};

TEST_P(ProgressWhileQuerying, ShowsWithinAFewHundredMillisecondsAndCancels) {
  const bool byEscape = GetParam();
  TestDatabases::Content schemaOnly;
  schemaOnly.withDemoData = false;
  auto database = TestDatabases::TestDatabase::create(DbEngine::SQLite, schemaOnly);
  ReportTestKit::Engine engine;
  engine.db = database->db();
  engine.progress = [] { return std::make_unique<DialogRunProgress>(nullptr); };
  QTemporaryDir out;
  ScopedScriptedPrompts prompts;

  QString label;
  QString button;
  bool shown = false;
  // Set before run(), which does not return until the report ends. The timer can fire in time only
  // if the run handles events while the query executes, so the test covers that as well.
  QTimer::singleShot(300, [&] {
    // The runner creates the dialog without a parent and does not hand it out, so it is looked up
    // among the visible top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QProgressDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      shown = true;
      label = dialog->labelText();
      auto* cancel = dialog->findChild<QPushButton*>();
      button = cancel ? cancel->text() : QString();
      if (byEscape)
        QTest::keyClick(dialog, Qt::Key_Escape);
      else if (cancel)
        cancel->click();
    }
  });
  const ReportDefinition slow = slowReport();
  EXPECT_THROW(engine.run(slow, TReportParams(), ReportOutput::Csv, out.filePath(QStringLiteral("lenta.csv"))), EAbort);
  EXPECT_TRUE(shown);
  // Only the start is compared, so the label may carry more text after the phase.
  EXPECT_TRUE(label.startsWith(QStringLiteral("Consultando o banco de dados..."))) << label.toStdString();
  EXPECT_EQ(button, QStringLiteral("Cancelar"));
  EXPECT_TRUE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Names the cases Click for false and Escape for true, where the default would be plain indexes.
INSTANTIATE_TEST_SUITE_P(ByClickAndByEscape, ProgressWhileQuerying, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Escape") : std::string("Click"); });

}  // namespace
