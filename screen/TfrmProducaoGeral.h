#pragma once

#include "TfrmDadosGerRel.h"

// "Matéria Prima da Produção": the parameter screen of the production raw-material reports.
class TfrmProducaoGeral : public TfrmDadosGerRel {
  Q_OBJECT

 public:
  explicit TfrmProducaoGeral(QWidget* parent = nullptr);

  void FormCreate(QObject* Sender) override;
  void FormClose(QObject* Sender, TCloseAction& Action) override;

 private:
  void applyInheritedSettings();
};
