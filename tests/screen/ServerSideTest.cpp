// The screen's lot filter and ABC report against the real application server on loopback.
#include "ENetError.h"
#include "ScreenWithServer.h"

namespace {

const QString kNotFound = QStringLiteral("Lote não cadastrado para a Filial informada.");

// An empty list stands for all branches. With "0002,0003" the lot L-300 is found through 0003,
// while "L-100 " fails because the trailing blank is part of the number compared.
TEST_F(ScreenWithServer, ALotIsCheckedForTheChosenBranchesAndTheListComesBackAsItWas) {
  auto& s = screen();
  struct Row {
    const char* name;
    const char* listBefore;
    const char* lot;
    bool found;
  } rows[] = {
      {"all branches, known lot", "", "L-100", true}, {"all branches, unknown lot", "", "L-999", false},
      {"branch of the lot", "0001", "L-100", true},   {"another branch", "0003", "L-100", false},
      {"two branches", "0002,0003", "L-300", true},   {"blank kept as typed", "", "L-100 ", false},
  };
  for (const auto& row : rows) {
    stListaFil = QString::fromLatin1(row.listBefore);
    s.medNrLoteEstq->setText(QString::fromLatin1(row.lot));
    // Focus is moved to the form beforehand, so finding it on the lot field afterwards shows that
    // the failed check put it there.
    s.setFocus();
    EXPECT_EQ(lotCheck(), row.found ? QString() : kNotFound) << row.name;
    if (!row.found) {
      EXPECT_EQ(focused(), s.medNrLoteEstq) << row.name;
    }
    EXPECT_EQ(stListaFil, QString::fromLatin1(row.listBefore)) << row.name << ": the all-flag never stays behind";
    EXPECT_EQ(s.medNrLoteEstq->text(), QString::fromLatin1(row.lot)) << row.name;
  }
}

TEST_F(ScreenWithServer, AnEmptyLotMakesNoCallAndClearsALeftoverAllFlag) {
  auto& s = screen();
  s.medNrLoteEstq->setText(QStringLiteral("L-100"));
  ASSERT_EQ(lotCheck(), QString());
  // The first check has loaded cdsLote; its row count is kept to show later that the empty lot
  // left the loaded data alone.
  const qsizetype rows = s.cdsLote->Data().rowCount;
  server_->stop();  // a call now would fail
  s.medNrLoteEstq->setText(QString());
  stListaFil = QStringLiteral("T");
  // With the server stopped, a call would end in ENetError, which failureOf does not catch, so an
  // empty result here also means that no call was made.
  EXPECT_EQ(lotCheck(), QString());
  EXPECT_TRUE(stListaFil.isEmpty());
  EXPECT_EQ(s.cdsLote->Data().rowCount, rows);
}

TEST_F(ScreenWithServer, LotSearchOffersTheBranchesLotsAndCopiesTheChosenNumber) {
  auto& s = screen();
  selectReport(QStringLiteral("Consumo x Perda na Produção"));
  // Branch 0003 has the single lot L-300, so answering with row 0 can only give that number; L-100
  // would mean that the branch was ignored.
  stListaFil = QStringLiteral("0003");
  (*prompts_)->rowAnswers = {0};
  s.btpNrLoteEstq->Click();
  EXPECT_EQ(s.medNrLoteEstq->text(), QStringLiteral("L-300"));
  EXPECT_EQ(stListaFil, QStringLiteral("0003"));

  stListaFil = QStringLiteral("0002");  // no lot there
  // The marker text shows that a search without a result leaves the field as it was.
  s.medNrLoteEstq->setText(QStringLiteral("antes"));
  EXPECT_EQ(failureOf([&] { s.btpNrLoteEstq->Click(); }), QStringLiteral("Não há lote cadastrado para a filial informada."));
  EXPECT_EQ(s.medNrLoteEstq->text(), QStringLiteral("antes"));
}

TEST_F(ScreenWithServer, AServerThatIsGoneIsReportedAndTheNextCallAfterItsReturnWorks) {
  auto& s = screen();
  s.medNrLoteEstq->setText(QStringLiteral("L-100"));
  // The first check succeeds so that the link is already open when the server stops; the failure
  // below is then a lost connection and not one that never existed.
  ASSERT_EQ(lotCheck(), QString());
  server_->stop();
  EXPECT_THROW(s.Vd_Lote(), ENetError);
  EXPECT_TRUE(stListaFil.isEmpty()) << "the all-flag is taken out after a failure too";
  EXPECT_EQ(focused(), s.medNrLoteEstq);
  // startServer also writes the port to the host settings again, so the new connection has a
  // current address to read.
  startServer();
  EXPECT_EQ(lotCheck(), QString()) << "the link connects again, to the address the host gives now";
}

TEST_F(ScreenWithServer, TheAbcReportLoadsTheServersCurveAndSetsNoParameter) {
  auto& s = screen();
  selectReport(QStringLiteral("Curva ABC de Consumo na Produção"));
  s.depDtIni->setText(QStringLiteral("01/01/2026"));  // obligatory until a loss report was chosen
  s.depDtFin->setText(QStringLiteral("31/12/2026"));
  s.depConIni->setText(QStringLiteral("01/03/2026"));
  s.depConFin->setText(QStringLiteral("31/03/2026"));
  // The one order started on 2 March 2026 and was completed on 10 March, inside both date ranges.
  // The product range spans all three third-level products, but only 1.01.001 has consumption,
  // hence a single row.
  s.medProdIni->setText(QStringLiteral("1.01.001"));
  s.medProdFin->setText(QStringLiteral("2.01.001"));
  TReportParams params({{QStringLiteral("P_TCDFILIAL"), ReportParamType::String}});
  // The parameter starts unset and must still be unset after the handler, which here delivers its
  // data through cdsCurvaQtde.
  bool goOn = true;
  ASSERT_EQ(failureOf([&] { s.rpddPadraoBeforeGetQueryParams(params, goOn); }), QString());
  EXPECT_FALSE(params.find(QStringLiteral("P_TCDFILIAL"))->isSet());
  ASSERT_TRUE(s.cdsCurvaQtde->Active());
  ASSERT_EQ(s.cdsCurvaQtde->Data().rowCount, 1);
  s.cdsCurvaQtde->First();
  EXPECT_EQ(s.cdsCurvaQtde->FieldByName(QStringLiteral("CDARVPROD")).AsString(), QStringLiteral("1.01.001"));
  // The total is the consumed quantity, 52, and neither the planned 50 nor the cost of 520.
  EXPECT_DOUBLE_EQ(s.cdsCurvaQtde->FieldByName(QStringLiteral("TOTAL")).AsFloat(), 52.0);
  // Only the first letter is compared, so the rest of the name may vary. A product that is alone
  // in the curve carries the whole total and falls in class A.
  EXPECT_EQ(s.cdsCurvaQtde->FieldByName(QStringLiteral("NMCURVA")).AsString().left(1), QStringLiteral("A"));
}

}  // namespace
