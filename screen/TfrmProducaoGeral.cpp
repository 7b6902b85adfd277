#include "TfrmProducaoGeral.h"

void TfrmProducaoGeral::FormCreate(QObject* Sender) { TfrmDadosGerRel::FormCreate(Sender); }

void TfrmProducaoGeral::FormClose(QObject* Sender, TCloseAction& Action) { TfrmDadosGerRel::FormClose(Sender, Action); }
