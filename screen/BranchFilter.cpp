// The branch filter: all branches or a list picked from the branch table.
#include "Cli_mav71400.h"
#include "TfrmProducaoGeral.h"

// Both radio buttons share one body, reading "Lista" whichever was clicked.
void TfrmProducaoGeral::rbtTodosClick(QObject*) {
  btnFilial->setEnabled(rbtLista->isChecked());
  stListaFil = QString();
}

void TfrmProducaoGeral::rbtListaClick(QObject*) {
  btnFilial->setEnabled(rbtLista->isChecked());
  stListaFil = QString();
}
