// The branch filter: all branches or a list picked from the branch table.
#include "Cli_mav71400.h"
#include "Pesqlista.h"
#include "TfrmProducaoGeral.h"

// Both radio buttons share one body, reading "Lista" whichever was clicked.
void TfrmProducaoGeral::rbtTodosClick(QObject*) {
  btnFilial->setEnabled(rbtLista->isChecked());
  stListaFil = QString();
  showBranchChoice();
}

void TfrmProducaoGeral::rbtListaClick(QObject*) {
  btnFilial->setEnabled(rbtLista->isChecked());
  stListaFil = QString();
  showBranchChoice();
}

void TfrmProducaoGeral::btnFilialClick(QObject*) {
  qryFilial->Close();
  qryFilial->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
  qryFilial->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QString());
  qryFilial->Open();
  const QString title = msgPadrao.Msg(QStringLiteral("FILIAL")) + u'|' + msgPadrao.Msg(QStringLiteral("Filial_Cad"));
  Pesqlista::PesquisaLista(dtsFilial, QStringLiteral("CDFILIAL"), title, false, stListaFil);
  // The list reads the branches on demand. Left open, a part-read SQLite statement would keep
  // its lock on the company file, and every writer out, for as long as the screen stays open.
  qryFilial->Close();
  showBranchChoice();
}

// The choice stays in sight without opening the list again: on the list button (its tooltip and
// what a screen reader reads of it) and in the status bar. The list is shown as the dialog wrote it.
void TfrmProducaoGeral::showBranchChoice() {
  QString choice;
  if (!rbtLista->isChecked())
    choice = QStringLiteral("todas");
  else if (stListaFil.isEmpty())
    choice = QStringLiteral("nenhuma escolhida");
  else
    choice = stListaFil;
  const QString summary = msgPadrao.Msg(QStringLiteral("FILIAL")) + QStringLiteral(": ") + choice;
  btnFilial->setChoiceSummary(summary);
  setStatusText(summary);
}

QList<QPair<QString, QString>> TfrmProducaoGeral::heldFilters() const {
  return {{QStringLiteral("stListaFil"), rbtLista->isChecked() ? stListaFil : QString()}};
}

// The list goes back as the dialog wrote it; it means something only with "Lista" checked, and
// the report's branch check still runs on it when a report starts.
bool TfrmProducaoGeral::restoreHeldFilter(const QString& name, const QString& value) {
  if (name != u"stListaFil") return TfrmDadosGerRel::restoreHeldFilter(name, value);
  if (rbtLista->isChecked()) stListaFil = value;
  showBranchChoice();
  return true;
}
