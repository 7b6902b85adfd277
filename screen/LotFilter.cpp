// The lot filter: one stock lot number, listed and checked on the application server for the
// chosen branches.
#include "Cli_mav71400.h"
#include "Consiste.h"
#include "TfrmProducaoGeral.h"

namespace {

// The all-flag stands in for an empty branch list for the length of one lot call, and is taken
// out again on every way out, failures too.
class TemporaryAllBranches {
 public:
  TemporaryAllBranches() {
    if (stListaFil.isEmpty()) stListaFil = QStringLiteral("T");
  }
  ~TemporaryAllBranches() {
    if (stListaFil == u"T") stListaFil = QString();
  }
  TemporaryAllBranches(const TemporaryAllBranches&) = delete;
  TemporaryAllBranches& operator=(const TemporaryAllBranches&) = delete;
};

}  // namespace

void TfrmProducaoGeral::Vd_Lote() {
  TemporaryAllBranches allBranches;
  if (Consiste::EmptyString(medNrLoteEstq->text())) return;
  try {
    loadLots(medNrLoteEstq->text(), QString());
    if (cdsLote->IsEmpty()) {
      medNrLoteEstq->setEnabled(true);
      reportAt(medNrLoteEstq, "NrLote_NCad");
    }
  } catch (...) {
    medNrLoteEstq->setFocus(Qt::OtherFocusReason);
    throw;
  }
}

void TfrmProducaoGeral::btpNrLoteEstqBeforePesq(QObject*, bool&) {
  TemporaryAllBranches allBranches;
  loadLots(QString(), QStringLiteral("T"));
}

void TfrmProducaoGeral::btpNrLoteEstqAfterPesq(QObject*) { medNrLoteEstq->setText(cdsLoteNRLOTEESTQ->AsString()); }
