/*
 * Runs the reports from start to finish and compares their output with stored golden files. For
 * the SQL reports, a table of cases pairs a title with filter values, and each case is written as
 * CSV and PDF on each database engine over the same small set of rows. Another test binds SQL
 * fragments as filter values and checks that they match nothing and change nothing. The ABC curve
 * needs no database: its rows come from a data set and its heading from the screen's parameters.
 */
#include "ReportTestKit.h"
#include "ScriptedPrompts.h"
#include "TClientDataSet.h"
#include "TestDatabases.h"

#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ReportTestKit;

namespace {

// golden is the stem of both expected files, with .csv and .pdf.txt added; title picks the
// definition, and bind fills in its parameters.
struct GoldenCase {
  const char* golden;
  const char* title;
  std::function<void(TReportParams&)> bind;
};

// The filters of each report as the screen would bind them; the expected outputs were worked
// out by hand from the rows of loadCompany().
const std::vector<GoldenCase>& cases() {
  // Built once, on the first call. The order matters: HostileFiltersAreBoundNotSpliced takes the
  // lot case by its index 1, so add new cases at the end.
  static const std::vector<GoldenCase> all = {
      {"consumo-perda", "Consumo x Perda na Produção",
       [](TReportParams& p) {
         // All branches, March completions: the open order 1002 and April's 2002 stay out.
         setText(p, "P_CDFILIAL", "");
         // T selects all branches and goes with an empty list; the cases that name branches leave
         // this flag empty.
         setText(p, "P_TCDFILIAL", "T");
         setText(p, "P_LOTE", "");
         setDate(p, "P_DTCONCINI", "01/03/2026");
         setDate(p, "P_DTCONCFIM", "31/03/2026");
         setText(p, "P_CDPRODINI", "1.01.001");
         setText(p, "P_CDPRODFIN", "1.99.999");
       }},
      {"consumo-perda-lote", "Consumo x Perda na Produção",
       [](TReportParams& p) {
         // One lot number in two of the listed branches, its three sub-lots; no completion bound.
         setText(p, "P_CDFILIAL", "0001,0003");
         setText(p, "P_TCDFILIAL", "");
         setText(p, "P_LOTE", "LT-0101");
         // An empty date leaves that bound open, so the lot alone narrows the orders.
         setDate(p, "P_DTCONCINI", "");
         setDate(p, "P_DTCONCFIM", "");
         setText(p, "P_CDPRODINI", "1.01.001");
         setText(p, "P_CDPRODFIN", "1.02.003");
       }},
      {"consumo-perda-consolidado", "Consumo x Perda na Produção (Consolidado)",
       [](TReportParams& p) {
         // A list written with blanks; every completion date, the open order included.
         setText(p, "P_CDFILIAL", " 0001, 0002 ,");
         setText(p, "P_TCDFILIAL", "");
         setText(p, "P_LOTE", "");
         setDate(p, "P_DTCONCINI", "");
         setDate(p, "P_DTCONCFIM", "");
         setText(p, "P_CDPRODINI", "1.01.001");
         setText(p, "P_CDPRODFIN", "1.02.003");
       }},
      {"consumo-por-op", "Consumo de Matéria Prima por Ordem de Produção",
       [](TReportParams& p) {
         // Orders started in March, raw materials up to the packaging (the oil stays out).
         setText(p, "P_CDFILIAL", "");
         setText(p, "P_TCDFILIAL", "T");
         setText(p, "P_TDTOP", "");
         setDate(p, "P_DTINIOP", "01/03/2026");
         setDate(p, "P_DTFINOP", "31/03/2026");
         setText(p, "P_CDPRODINI", "1.01.001");
         setText(p, "P_CDPRODFIN", "1.02.002");
       }},
      {"consumo-por-filial", "Consumo de Matéria Prima por Filial",
       [](TReportParams& p) {
         // One branch, no start dates (the all-flag), a return among its rows.
         setText(p, "P_CDFILIAL", "0002");
         setText(p, "P_TCDFILIAL", "");
         setText(p, "P_TDTOP", "T");
         setDate(p, "P_DTINIOP", "");
         setDate(p, "P_DTFINOP", "");
         setText(p, "P_CDPRODINI", "1.01.001");
         setText(p, "P_CDPRODFIN", "1.02.003");
       }},
  };
  return all;
}

class GoldenReports : public ::testing::TestWithParam<TestDatabases::Engine> {
 protected:
  void SetUp() override {
    // Stands before the creation, so that a skipped engine never gets a database.
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    TestDatabases::Content schemaOnly;
    // Leaves the demo rows out: the golden figures are worked out from loadCompany's rows alone,
    // and others would change the sums.
    schemaOnly.withDemoData = false;
    database_ = TestDatabases::TestDatabase::create(GetParam(), schemaOnly);
    QSqlDatabase db = database_->db();
    loadCompany(db);
    engine_.db = db;
  }

  // Declared before engine_, so it is destroyed after it: the engine's database handle is gone
  // before the test database is torn down.
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  Engine engine_;
  QTemporaryDir out_;
};

TEST_P(GoldenReports, CsvAndPdfOfEveryReportMatchTheGoldenFiles) {
  for (const GoldenCase& c : cases()) {
    SCOPED_TRACE(c.golden);
    const ReportDefinition& definition = report(QString::fromUtf8(c.title));
    // Fresh for each case, so that no value bound by the case before can leak in.
    TReportParams params(definition.params);
    c.bind(params);
    const QString csv = out_.filePath(QString::fromUtf8(c.golden) + QStringLiteral(".csv"));
    const QString pdf = out_.filePath(QString::fromUtf8(c.golden) + QStringLiteral(".pdf"));
    engine_.run(definition, params, ReportOutput::Csv, csv);
    engine_.run(definition, params, ReportOutput::Pdf, pdf);
    expectGolden(QString::fromUtf8(c.golden) + QStringLiteral(".csv"), readText(csv));
    // A PDF is compared by its extracted text, not byte by byte.
    expectGolden(QString::fromUtf8(c.golden) + QStringLiteral(".pdf.txt"), pdfText(pdf));
  }
}

// Hostile filter values are values: they find nothing and leave the tables as they were.
TEST_P(GoldenReports, HostileFiltersAreBoundNotSpliced) {
  // Catches the "nothing found" message that the run shows, so the loop can read it back from the
  // shown list.
  ScopedScriptedPrompts prompts;
  const ReportDefinition& definition = report(QStringLiteral("Consumo x Perda na Produção"));
  for (const char* hostile : {"'; DROP TABLE FILIAL; --", "0001') OR ('1'='1", "%", "_", "LT-0101' OR '1'='1"}) {
    SCOPED_TRACE(hostile);
    TReportParams params(definition.params);
    cases()[1].bind(params);
    setText(params, "P_LOTE", QString::fromUtf8(hostile));
    // Keeps one real branch beside the odd text. Were the list spliced into the SQL, the quotes
    // could close the literal and let other rows in.
    setText(params, "P_CDFILIAL", QStringLiteral("0001,") + QString::fromUtf8(hostile));
    const QString csv = out_.filePath(QStringLiteral("hostile.csv"));
    EXPECT_THROW(engine_.run(definition, params, ReportOutput::Csv, csv), EReportNoRows);
    // A run without rows must leave no empty file behind.
    EXPECT_FALSE(QFile::exists(csv));
    // Has to be fatal, because back() on an empty list is undefined.
    ASSERT_FALSE(prompts->shown.empty());
    EXPECT_TRUE(prompts->shown.back().text.startsWith(QStringLiteral("Nenhum registro encontrado para os filtros:")));
  }
  QSqlQuery count(database_->db());
  // If DROP TABLE had been executed, this query itself would fail; the count below also shows that
  // no branch was lost.
  ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*) FROM FILIAL")) && count.next());
  EXPECT_EQ(count.value(0).toInt(), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, GoldenReports, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

TEST(GoldenReports, AbcCurveFromTheScreensDataSet) {
  QTemporaryDir out;
  Engine engine;
  const ReportDefinition& definition = report(QStringLiteral("Curva ABC de Consumo na Produção"));
  // Stays unset, as the rows arrive already filtered; the values in shown only feed the heading.
  const TReportParams params(definition.params);
  // The screen's filters, which the server applied; the heading states them.
  TReportParams shown(definition.params);
  setText(shown, "P_TCDFILIAL", "T");
  setText(shown, "P_CDFILIAL", "");
  setDate(shown, "P_DTCONCINI", "");
  setDate(shown, "P_DTCONCFIM", "");
  setText(shown, "P_CDPRODINI", "1.01.001");
  setText(shown, "P_CDPRODFIN", "1.02.003");
  auto curve = abcCurve();
  const QString csv = out.filePath(QStringLiteral("abc.csv"));
  const QString pdf = out.filePath(QStringLiteral("abc.pdf"));
  // Both runs read the same data set, so the CSV run must leave it usable for the PDF run.
  engine.run(definition, params, ReportOutput::Csv, csv, curve.get(), &shown);
  engine.run(definition, params, ReportOutput::Pdf, pdf, curve.get(), &shown);
  expectGolden(QStringLiteral("curva-abc.csv"), readText(csv));
  expectGolden(QStringLiteral("curva-abc.pdf.txt"), pdfText(pdf));
  // The picture of page 1 is written only when pictures are being updated, and is not compared
  // with anything here.
  if (updatingPictures()) writePdfPagePicture(pdf, 1, QStringLiteral("report-abc-page1.png"));
}

}  // namespace
