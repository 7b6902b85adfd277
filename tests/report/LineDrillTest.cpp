// Opening a line of the preview on the real screen: the report behind it is the screen's own
// report run with the narrowed filters, in a preview of its own with "Voltar".
#include "ReportLineDrill.h"
#include "ReportPreview.h"
#include "ReportTestKit.h"
#include "ScreenFixture.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using ReportTestKit::AnsweredDialogs;

namespace {

// The title selects the report on the screen, and after the drill it is compared with the combo
// box to show that the selection came back.
const QString kPorFilial = QStringLiteral("Consumo de Matéria Prima por Filial");

// Drives the real screen with a ReportEngine placed in the static ReportRunnerRegistry. SetUp and
// TearDown must stay paired, because the installed engine outlives the fixture unless it is
// replaced.
class LineDrill : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    // Rows the base fixture may have left in these five tables go before loadCompany runs, so the
    // two sets cannot mix in the figures.
    for (const char* table : {"CONSUMOOP", "LOTEESTQ", "ORDEMPROD", "PRODUTO", "FILIAL"})
      exec(QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)));
    QSqlDatabase db = database_->db();
    ReportTestKit::loadCompany(db);
    ReportEngine::Services services;
    // A callable rather than a stored connection, so the database is looked up when the engine
    // asks for it.
    services.connection = [] { return dtmDBGeral().database(); };
    services.dialogs = dialogs_;
    ReportRunnerRegistry::install(std::make_unique<ReportEngine>(std::move(services)));
  }
  void TearDown() override {
    // An engine with empty services takes over before the screen is torn down, so the registry no
    // longer holds this test's dialogs or its connection callable.
    ReportRunnerRegistry::install(std::make_unique<ReportEngine>(ReportEngine::Services{}));
    ScreenFixture::TearDown();
  }

  // setText does not move the focus, so Exit is emitted by hand to run whatever the screen does
  // when the user leaves the field.
  void typeInto(TEdit* edit, const QString& text) {
    edit->setText(text);
    emit edit->Exit();
  }
  // A CSV of a run without its moment of issue.
  static QString withoutIssue(const QString& path) {
    // The pattern takes the line break too, so the whole line disappears and two runs made at
    // different minutes compare equal.
    return ReportTestKit::readText(path).replace(QRegularExpression(QStringLiteral("Emitido em [0-9/: ]+\r\n")), QString());
  }

  // Shared with the engine, which lets a test set savePath long after the services were handed
  // over.
  std::shared_ptr<AnsweredDialogs> dialogs_ = std::make_shared<AnsweredDialogs>();
};

TEST_F(LineDrill, ABranchTotalOpensThatBranchAloneWithTheRowsOfTheNarrowedReport) {
  auto& s = screen();
  selectReport(kPorFilial);
  typeInto(s.depDtIni, QStringLiteral("01/01/2000"));
  typeInto(s.depDtFin, QStringLiteral("31/12/2099"));
  typeInto(s.medProdIni, QStringLiteral("1.01.001"));
  typeInto(s.medProdFin, QStringLiteral("1.02.003"));
  s.runSelectedReport(ReportOutput::Preview);
  auto* preview = s.findChild<ReportPreview*>();
  ASSERT_NE(preview, nullptr);
  preview->show();
  preview->showPage(1);

  const auto& lines = preview->shownPage().lines();
  // A page's lines pair a rectangle with the report line drawn there. Band and branch code
  // together pick the total of 0002, and the rectangle's centre then serves as the point to open.
  const auto branch = std::find_if(lines.begin(), lines.end(), [](const auto& l) {
    return l.second.band == u"Filial" && l.second.fields.value(QStringLiteral("CDFILIAL")) == u"0002";
  });
  ASSERT_NE(branch, lines.end()) << "the page has no line of branch 0002";
  ASSERT_TRUE(preview->openLineAt(branch->first.center()));

  // The drilled preview is a child of the first preview, so the search starts there and not at the
  // screen.
  auto* opened = preview->findChild<ReportPreview*>();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->openedFromLine());
  EXPECT_EQ(opened->findChild<QToolButton*>(QStringLiteral("btnFechar"))->text(), QStringLiteral("Voltar"));
  // The screen's filters are the user's again.
  EXPECT_TRUE(s.rbtTodos->isChecked());
  EXPECT_EQ(s.cbbReportNames->currentText(), kPorFilial);

  if (ReportTestKit::updatingPictures()) {
    // A fixed size keeps the picture's dimensions steady, and the wait lets the window paint
    // before it is grabbed.
    opened->resize(900, 520);
    opened->show();
    QTest::qWait(200);
    opened->grab().save(TestPaths::sourceDir() + QStringLiteral("/docs/detalhe-filial.png"));
  }
  dialogs_->savePath = dir_.filePath(QStringLiteral("aberto.csv"));
  opened->saveAs(ReportOutput::Csv);
  // The same report with the branch chosen by hand.
  s.rbtLista->click();
  (*prompts_)->keyAnswers = {QStringList{QStringLiteral("0002")}};
  s.btnFilialClick(s.btnFilial);
  const QString direct = dir_.filePath(QStringLiteral("direto.csv"));
  // Dates and materials are still those typed at the start, so the branch is the one filter that
  // differs from the first run.
  s.runSelectedReport(ReportOutput::Csv, direct);
  const QString narrowed = withoutIssue(direct);
  // Checked before the comparison, since two files that both ignored the branch would also be
  // equal.
  EXPECT_TRUE(narrowed.contains(QStringLiteral("Filial;0002\r\n"))) << narrowed.toStdString();
  EXPECT_EQ(withoutIssue(dialogs_->savePath), narrowed);

  // Voltar is where the user was.
  opened->close();
  QCoreApplication::processEvents();
  EXPECT_EQ(preview->findChild<ReportPreview*>(), nullptr);
  EXPECT_EQ(preview->currentPage(), 1);
}

// What the other lines open, as the screen would type it.
TEST_F(LineDrill, AnAbcRawMaterialOpensItsConsumptionAndALotItsOrders) {
  auto& s = screen();
  const ReportDefinition* abc = s.reportCatalog().byTitle(QStringLiteral("Curva ABC de Consumo na Produção"));
  const ReportDefinition* loss = s.reportCatalog().byTitle(QStringLiteral("Consumo x Perda na Produção"));
  ASSERT_TRUE(abc && loss);
  // Flattens a target to "control=text" in its own order, so the order of the values is compared
  // as well. No target gives an empty list.
  auto valuesOf = [](const std::optional<LineTarget>& target) {
    QStringList out;
    if (target)
      for (const FilterValue& v : target->values) out << v.control + u'=' + v.text;
    return out;
  };
  // Branch 0001 becomes a one-item list, the lot is emptied, and the material code fills both ends
  // of the range.
  const ReportLine product{
      QStringLiteral("Detail"),
      {{QStringLiteral("CDFILIAL"), QStringLiteral("0001")}, {QStringLiteral("CDARVPROD"), QStringLiteral("1.01.001")}}};
  EXPECT_EQ(valuesOf(s.lineTarget(*abc, product)),
            (QStringList{QStringLiteral("cbbReportNames=Consumo x Perda na Produção"), QStringLiteral("rbtLista=1"),
                         QStringLiteral("stListaFil=0001"), QStringLiteral("medNrLoteEstq="),
                         QStringLiteral("medProdIni=1.01.001"), QStringLiteral("medProdFin=1.01.001")}));
  // A lot line sets the branch and the lot and leaves the material range out of the target.
  const ReportLine lot{
      QStringLiteral("Detail"),
      {{QStringLiteral("CDFILIAL"), QStringLiteral("0003")}, {QStringLiteral("NRLOTEESTQ"), QStringLiteral("LT-0101")}}};
  EXPECT_EQ(valuesOf(s.lineTarget(*loss, lot)),
            (QStringList{QStringLiteral("cbbReportNames=Consumo x Perda na Produção"), QStringLiteral("rbtLista=1"),
                         QStringLiteral("stListaFil=0003"), QStringLiteral("medNrLoteEstq=LT-0101")}));
  // Without fields there is nothing to narrow by, so no target comes back.
  EXPECT_FALSE(s.lineTarget(*abc, {QStringLiteral("Detail"), {}}));
}

}  // namespace
