#include "TfrmProducaoGeral.h"

#include "TDBPicture.h"

void TfrmProducaoGeral::FormCreate(QObject* Sender) {
  TfrmDadosGerRel::FormCreate(Sender);
  netProdGer->setConnected(true);
  // The picture is read anew for each of the three: the codes follow the database's mask.
  medProdIni->setEditMask(Norvane::DBPictObj(ptProduto)->EditMask());
  medProdFin->setEditMask(Norvane::DBPictObj(ptProduto)->EditMask());
  qryPesqProdCDARVPROD->setEditMask(Norvane::DBPictObj(ptProduto)->EditMask());
  showBranchChoice();
}

void TfrmProducaoGeral::FormClose(QObject* Sender, TCloseAction& Action) {
  TfrmDadosGerRel::FormClose(Sender, Action);
  netProdGer->setConnected(false);
}
