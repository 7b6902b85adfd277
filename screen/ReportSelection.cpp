// Which filters a report takes: the configuration follows the combo's text on every repaint.
#include "Cli_mav71400.h"
#include "Consiste.h"
#include "TColor.h"
#include "TfrmProducaoGeral.h"

void TfrmProducaoGeral::cbbReportNamesDrawItem(TOwnerDrawComboBox* Control, int Index, const QRect& Rect, TOwnerDrawState State) {
  TfrmDadosGerRel::cbbReportNamesDrawItem(Control, Index, Rect, State);
  const QString report = cbbReportNames->Text();
  if (report == msgPadrao.Msg(QStringLiteral("CurvaQtde")))
    applyConfigurationA();
  else if (report == msgPadrao.Msg(QStringLiteral("Perda")) || report == msgPadrao.Msg(QStringLiteral("Perda2")))
    applyConfigurationB();
  else
    applyConfigurationC();
}

// The ABC consumption curve: completion dates obligatory, no lot.
void TfrmProducaoGeral::applyConfigurationA() {
  rbtMatPri->setEnabled(true);
  rbtMatPri->setChecked(true);
  rbtProdPrinc->setEnabled(false);
  Colors::setColor(depConIni, clInfoBk);
  Colors::setColor(depConFin, clInfoBk);
  Consiste::SetChildEnabled(grbConcOP, true);
  Colors::setColor(depDtIni, clWindow);
  Colors::setColor(depDtFin, clWindow);
  boObrigDtConc = true;
  depDtIni->setEnabled(true);
  depDtFin->setEnabled(true);
  grbLote->setEnabled(false);
  Colors::setColor(medNrLoteEstq, clScrollBar);
  btpNrLoteEstq->setEnabled(false);
  medNrLoteEstq->Clear();
}

// The loss reports: per lot, without start dates, completion dates optional.
void TfrmProducaoGeral::applyConfigurationB() {
  depDtIni->Clear();
  depDtFin->Clear();
  depDtIni->setEnabled(false);
  depDtFin->setEnabled(false);
  Colors::setColor(depDtIni, clScrollBar);
  Colors::setColor(depDtFin, clScrollBar);
  boObrigDtInic = false;
  grbLote->setEnabled(true);
  Colors::setColor(medNrLoteEstq, clWindow);
  btpNrLoteEstq->setEnabled(true);
  Colors::setColor(depConIni, clWindow);
  Colors::setColor(depConFin, clWindow);
  // The window colour says the completion dates are editable here, whichever report came
  // before: a loss report can be filtered by completion date after the ABC curve and after an
  // ordinary report alike.
  Consiste::SetChildEnabled(grbConcOP, true);
  boObrigDtConc = false;
  rbtMatPri->setEnabled(true);
  rbtMatPri->setChecked(true);
  rbtProdPrinc->setEnabled(false);
}

// Every other report: start dates, no completion dates, no lot.
void TfrmProducaoGeral::applyConfigurationC() {
  rbtMatPri->setEnabled(true);
  rbtMatPri->setChecked(true);
  rbtProdPrinc->setEnabled(false);
  depConIni->Clear();
  depConFin->Clear();
  Colors::setColor(depConIni, clBtnFace);
  Colors::setColor(depConFin, clBtnFace);
  Consiste::SetChildEnabled(grbConcOP, false);
  boObrigDtConc = false;
  Colors::setColor(depDtIni, clWindow);
  Colors::setColor(depDtFin, clWindow);
  depDtIni->setEnabled(true);
  depDtFin->setEnabled(true);
  grbLote->setEnabled(false);
  Colors::setColor(medNrLoteEstq, clScrollBar);
  btpNrLoteEstq->setEnabled(false);
}
