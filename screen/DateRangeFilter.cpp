// The two date ranges of the production orders: start dates and completion dates.
#include "Cli_mav71400.h"
#include "Consiste.h"
#include "TfrmProducaoGeral.h"

void TfrmProducaoGeral::reportAt(QWidget* control, const char* key) {
  control->setFocus(Qt::OtherFocusReason);
  Consiste::MensErro(msgPadrao.Msg(QString::fromLatin1(key)), true);
}

void TfrmProducaoGeral::checkDateRange(TDateEditPlus* initial, TDateEditPlus* final, bool obligatory) {
  initial->CheckValidDate();
  final->CheckValidDate();
  const bool initialEmpty = Consiste::EmptyString(initial->Text());
  const bool finalEmpty = Consiste::EmptyString(final->Text());
  if (initialEmpty && !finalEmpty) reportAt(initial, "DtIni_Deve");
  if (finalEmpty && !initialEmpty) reportAt(final, "DtFin_Deve");
  if (initialEmpty && finalEmpty && obligatory) reportAt(initial, "DtIni_Deve");
  // Written as "not (final >= initial)" so that a pair that cannot be ordered fails too.
  const TDateTime from = initial->GetDate();
  const TDateTime to = final->GetDate();
  if (!(to >= from)) reportAt(initial, "DtIni<DtFin");
}

void TfrmProducaoGeral::Vd_Filtro_DtInic() { checkDateRange(depDtIni, depDtFin, boObrigDtInic); }

void TfrmProducaoGeral::Vd_Filtro_DtConc() { checkDateRange(depConIni, depConFin, boObrigDtConc); }

// Leaving a completion date only checks that editor's own date, whichever editor raised it.
void TfrmProducaoGeral::depConIniExit(QObject*) { depConIni->CheckValidDate(); }

void TfrmProducaoGeral::depConFinExit(QObject*) { depConFin->CheckValidDate(); }
