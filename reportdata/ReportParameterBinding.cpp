// The last gate before a report runs: every filter is checked, then either the report's query
// parameters are filled from the filters or, for the ABC consumption curve, the application
// server computes the data and the screen's client data set is loaded with it.
#include "CheckResultServ.h"
#include "Cli_mav71400.h"
#include "Consiste.h"
#include "Norvane.h"
#include "TfrmProducaoGeral.h"

namespace {

QString allFlag(bool all) { return all ? QStringLiteral("T") : QString(); }

// A date parameter: the editor's date, or the empty text when the editor is empty.
void setDateOrEmpty(TReportParam& param, const TDateEditPlus* editor) {
  if (Consiste::EmptyString(editor->Text()))
    param.setAsString(QString());
  else
    param.setAsDateTime(editor->GetDate());
}

}  // namespace

void TfrmProducaoGeral::rpddPadraoBeforeGetQueryParams(TReportParams& Params, bool&) {
  depDtIni->CheckValidDate();
  depDtFin->CheckValidDate();
  Vd_Lote();
  if (rbtLista->isChecked() && Consiste::EmptyString(stListaFil)) reportAt(rbtLista, "Fili_Deve");
  Vd_Filtro_DtInic();
  Vd_Filtro_DtConc();
  Vd_filtro_produto();

  QString allBranches = allFlag(rbtTodos->isChecked());
  // The raw texts, not Consiste::EmptyString: only editors that give a zero-length text count.
  QString allCompletionDates = allFlag(depConIni->Text().isEmpty() && depConFin->Text().isEmpty());

  if (cbbReportNames->Text() == msgPadrao.Msg(QStringLiteral("CurvaQtde"))) {
    const QString processingBranch = Norvane::FiliProc();
    const OleVariant answer = netProdGer->AppServer().call(
        QStringLiteral("GetCurvaQtde"),
        {NetArg::value(OleVariant::date(depDtIni->GetDate())), NetArg::value(OleVariant::date(depDtFin->GetDate())),
         NetArg::value(OleVariant(medProdIni->Text())), NetArg::value(OleVariant(medProdFin->Text())), NetArg::ref(allBranches),
         NetArg::ref(stListaFil), NetArg::ref(allCompletionDates), NetArg::value(OleVariant::date(depConIni->GetDate())),
         NetArg::value(OleVariant::date(depConFin->GetDate())), NetArg::value(OleVariant(processingBranch))});
    cdsCurvaQtde->setData(Consiste::CheckResultServ(answer, true, 0));
    return;
  }

  bindFilters(Params);
}

// The ABC curve's parameters stay unset: the server applied the filters. Its heading still states
// them, from the same values.
void TfrmProducaoGeral::filterValues(TReportParams& values) const { bindFilters(values); }

void TfrmProducaoGeral::bindFilters(TReportParams& Params) const {
  auto set = [&Params](const char* name, auto&& fill) {
    const QString key = QString::fromLatin1(name);
    if (Qrddlgs::ExistParam(Params, key)) fill(Params.ParamByName(key));
  };
  set("P_CDFILIAL", [&](TReportParam& p) { p.setAsString(rbtLista->isChecked() ? stListaFil : QString()); });
  set("P_TCDFILIAL", [&](TReportParam& p) { p.setAsString(allFlag(rbtTodos->isChecked())); });
  set("P_LOTE", [&](TReportParam& p) { p.setAsString(medNrLoteEstq->text()); });
  set("P_TDTOP", [&](TReportParam& p) {
    p.setAsString(allFlag(Consiste::EmptyString(depDtIni->Text()) && Consiste::EmptyString(depDtFin->Text())));
  });
  set("P_DTINIOP", [&](TReportParam& p) { setDateOrEmpty(p, depDtIni); });
  set("P_DTFINOP", [&](TReportParam& p) { setDateOrEmpty(p, depDtFin); });
  set("P_DTCONCINI", [&](TReportParam& p) { setDateOrEmpty(p, depConIni); });
  set("P_DTCONCFIM", [&](TReportParam& p) { setDateOrEmpty(p, depConFin); });
  set("P_CDPRODINI", [&](TReportParam& p) { p.setAsString(medProdIni->Text()); });
  set("P_CDPRODFIN", [&](TReportParam& p) { p.setAsString(medProdFin->Text()); });
}
