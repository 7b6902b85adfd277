#include "TfrmProducaoGeral.h"

#include "ScreenMessages.h"

TfrmProducaoGeral::TfrmProducaoGeral(QWidget* parent) : TfrmDadosGerRel(parent) {
  setObjectName(QStringLiteral("frmProducaoGeral"));
  setCaption(QStringLiteral("Matéria Prima da Produção"));
  setFixedSize(457, 302);
  applyInheritedSettings();
}

void TfrmProducaoGeral::applyInheritedSettings() {
  lblCodTela->setText(QStringLiteral("MAV71400"));
  lblCodTela->setGeometry(lblCodTela->x(), lblCodTela->y(), 52, lblCodTela->height());
  grbDadosRel->resize(457, 275);
  bvlSeparator->resize(453, bvlSeparator->height());
  panRelat->resize(453, panRelat->height());
  cbbReportNames->resize(385, cbbReportNames->height());
  panMenu->resize(457, panMenu->height());
  lblCodRel->setText(QStringLiteral("MAV714"));
  lblCodRel->setGeometry(326, lblCodRel->y(), 40, lblCodRel->height());
  msgPadrao.setLines(producaoGeralMessageLines());
}

void TfrmProducaoGeral::FormCreate(QObject* Sender) { TfrmDadosGerRel::FormCreate(Sender); }

void TfrmProducaoGeral::FormClose(QObject* Sender, TCloseAction& Action) { TfrmDadosGerRel::FormClose(Sender, Action); }
