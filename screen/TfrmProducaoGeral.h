#pragma once

#include "TBtnPesquisa.h"
#include "TDateEditPlus.h"
#include "TEdit.h"
#include "TMaskEdit.h"
#include "TfrmDadosGerRel.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>

// "Matéria Prima da Produção": the parameter screen of the production raw-material reports.
// Every control is named as its component; the handlers are spread over one file per filter.
class TfrmProducaoGeral : public TfrmDadosGerRel {
  Q_OBJECT

 public:
  explicit TfrmProducaoGeral(QWidget* parent = nullptr);

  void FormCreate(QObject* Sender) override;
  void FormClose(QObject* Sender, TCloseAction& Action) override;
  void cbbReportNamesDrawItem(TOwnerDrawComboBox* Control, int Index, const QRect& Rect, TOwnerDrawState State) override;

  // Branch filter
  void rbtTodosClick(QObject* Sender);
  void rbtListaClick(QObject* Sender);
  void btnFilialClick(QObject* Sender);

  // Date ranges: each checks its range and ends the operation with a message when it fails.
  void Vd_Filtro_DtInic();
  void Vd_Filtro_DtConc();
  void depConIniExit(QObject* Sender);
  void depConFinExit(QObject* Sender);

  // Branch filter
  QGroupBox* grbFilial;
  QRadioButton* rbtTodos;
  QRadioButton* rbtLista;
  TBtnPesquisa* btnFilial;
  // Start dates of the production orders
  QGroupBox* grbInicOP;
  QLabel* Label1;
  QLabel* Label2;
  TDateEditPlus* depDtIni;
  TDateEditPlus* depDtFin;
  // Completion dates of the production orders
  QGroupBox* grbConcOP;
  QLabel* Label3;
  QLabel* Label4;
  TDateEditPlus* depConIni;
  TDateEditPlus* depConFin;
  // Lot
  QGroupBox* grbLote;
  QLabel* Lote;
  TEdit* medNrLoteEstq;
  TBtnPesquisa* btpNrLoteEstq;
  // Product range
  QGroupBox* grbProduto;
  QRadioButton* rbtProdPrinc;
  QRadioButton* rbtMatPri;
  QLabel* Label5;
  QLabel* Label6;
  TMaskEdit* medProdIni;
  TMaskEdit* medProdFin;
  TBtnPesquisa* btnProdIni;
  TBtnPesquisa* btnProdFin;
  TEdit* edtProdIni;
  TEdit* edtProdFin;

 private:
  void applyInheritedSettings();
  void buildFilterGroups();
  void setTabOrder();
  void wireEvents();

  // Focuses the control at fault, then reports the message stored under the key.
  void reportAt(QWidget* control, const char* key);
  void checkDateRange(TDateEditPlus* initial, TDateEditPlus* final, bool obligatory);

  void applyConfigurationA();
  void applyConfigurationB();
  void applyConfigurationC();
};
