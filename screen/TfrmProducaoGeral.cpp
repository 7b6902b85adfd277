#include "TfrmProducaoGeral.h"

#include "TDBPicture.h"

void TfrmProducaoGeral::FormCreate(QObject* Sender) {
  TfrmDadosGerRel::FormCreate(Sender);
  netProdGer->setConnected(true);
  // The picture is read once for the three at every creation: the codes follow the database's
  // mask as it is when the screen opens.
  const QString productMask = Norvane::DBPictObj(ptProduto)->EditMask();
  medProdIni->setEditMask(productMask);
  medProdFin->setEditMask(productMask);
  qryPesqProdCDARVPROD->setEditMask(productMask);
  showBranchChoice();
}

void TfrmProducaoGeral::FormClose(QObject* Sender, TCloseAction& Action) {
  TfrmDadosGerRel::FormClose(Sender, Action);
  netProdGer->setConnected(false);
}
