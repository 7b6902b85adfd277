// The screen's calls to the application server's remote data module rdmProducaoGeral.
#include "CheckResultServ.h"
#include "Cli_mav71400.h"
#include "Norvane.h"
#include "TfrmProducaoGeral.h"

// The server's address is the host's, read afresh on every connect.
void TfrmProducaoGeral::netProdGerBeforeConnect(QObject*) {
  netProdGer->setHost(Norvane::WebURL());
  netProdGer->setPort(Norvane::WebPort());
}

void TfrmProducaoGeral::loadLots(const QString& lot, const QString& allFlag) {
  const OleVariant answer = netProdGer->AppServer().call(
      QStringLiteral("GetLote"), {NetArg::ref(stListaFil), NetArg::value(OleVariant(lot)), NetArg::value(OleVariant(allFlag))});
  cdsLote->setData(Consiste::CheckResultServ(answer, true, 0));
}
