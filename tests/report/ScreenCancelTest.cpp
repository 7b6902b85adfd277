/*
 * Cancels a report from inside its own progress callbacks and checks that the screen, the folder
 * and the prompts are as they were before. The fixture inserts one order with its lot and
 * consumption, then installs an engine whose progress object throws EAbort. The exception has to
 * travel through the engine and the screen to the test.
 */
#include "ReportEngine.h"
#include "ReportTestKit.h"
#include "ScreenFixture.h"

#include <QDir>

using ReportTestKit::AnsweredDialogs;

namespace {

// Cancels at the first chance: while the query runs, or at the first row written.
class CancelAtOnce : public RunProgress {
 public:
  // Announcing a phase does not cancel, so the run gets as far as real work before it is stopped.
  void phase(const QString&, qint64) override {}
  void advance(qint64) override { throw EAbort(); }
  void pulse(qint64) override { throw EAbort(); }
};

class CancelOnTheScreen : public ScreenFixture {
 protected:
  // The order is concluded on 3 March 2026, inside the range of 1 to 31 March typed by the test.
  void SetUp() override {
    ScreenFixture::SetUp();
    exec(QStringLiteral(
        "INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO, QTPLANEJADA, QTPRODUZIDA) "
        "VALUES ('0001', 1, '201001', '2026-03-02', '2026-03-03', 10, 10)"));
    exec(QStringLiteral(
        "INSERT INTO LOTEESTQ (CDFILIAL, NRLOTEESTQ, NRSUBLOTE, CDPRODUTO) VALUES ('0001', 'LT-1', '01', '101001')"));
    exec(
        QStringLiteral("INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTPREVISTA, QTCONSUMIDA, "
                       "QTPERDA, VLCUSTOUNIT) VALUES ('0001', 1, '101001', 'LT-1', '01', 5, 6, 1, 2.5)"));
    ReportEngine::Services services;
    services.connection = [] { return dtmDBGeral().database(); };
    services.dialogs = std::make_shared<AnsweredDialogs>();
    services.progress = [](QWidget*) { return std::make_unique<CancelAtOnce>(); };
    ReportRunnerRegistry::install(std::make_unique<ReportEngine>(std::move(services)));
  }
  void TearDown() override {
    // An engine without services takes over first, so the registry no longer holds one that
    // reaches for the database while the base fixture is taken down.
    ReportRunnerRegistry::install(std::make_unique<ReportEngine>(ReportEngine::Services{}));
    ScreenFixture::TearDown();
  }
};

// A cancelled report leaves the screen as the user typed it and no file behind.
TEST_F(CancelOnTheScreen, KeepsEveryFilterAsTypedAndWritesNothing) {
  auto& s = screen();
  selectReport(QStringLiteral("Consumo x Perda na Produção"));
  s.rbtTodos->click();
  s.medProdIni->setText(QStringLiteral("1.01.001"));
  s.medProdFin->setText(QStringLiteral("2.01.001"));
  s.depConIni->setText(QStringLiteral("01/03/2026"));
  s.depConFin->setText(QStringLiteral("31/03/2026"));
  s.medNrLoteEstq->setText(QString());
  const QString target = dir_.filePath(QStringLiteral("saida.csv"));
  // Hidden files are listed too, so a partial file under a dotted name would also show up as a
  // difference.
  const QStringList before = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);

  EXPECT_THROW(s.runSelectedReport(ReportOutput::Csv, target), EAbort);
  EXPECT_TRUE(s.rbtTodos->isChecked());
  EXPECT_EQ(s.medProdIni->text(), QStringLiteral("1.01.001"));
  EXPECT_EQ(s.medProdFin->text(), QStringLiteral("2.01.001"));
  EXPECT_EQ(s.depConIni->text(), QStringLiteral("01/03/2026"));
  EXPECT_EQ(s.depConFin->text(), QStringLiteral("31/03/2026"));
  EXPECT_EQ(s.cbbReportNames->currentText(), QStringLiteral("Consumo x Perda na Produção"));
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), before);
  // Cancelling is silent: no message is shown to the user.
  EXPECT_TRUE((*prompts_)->shown.empty());
}

}  // namespace
