#pragma once

#include "ReportParams.h"
#include "TADOIBQuery.h"
#include "TBtnPesquisa.h"
#include "TClientDataSet.h"
#include "TDataSource.h"
#include "TDateEditPlus.h"
#include "TEdit.h"
#include "TField.h"
#include "TMaskEdit.h"
#include "TNetConnection.h"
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

  // Product range
  void medProdIniChange(QObject* Sender);
  void medProdFinChange(QObject* Sender);
  void medProdIniExit(QObject* Sender);
  void medProdFinExit(QObject* Sender);
  void btnProdIniClick(QObject* Sender);
  void btnProdFinClick(QObject* Sender);
  void btnProdIniBeforePesq(QObject* Sender, bool& Continue);
  void btnProdIniAfterPesq(QObject* Sender);

  // Lot
  void btpNrLoteEstqBeforePesq(QObject* Sender, bool& Continue);
  void btpNrLoteEstqAfterPesq(QObject* Sender);
  void netProdGerBeforeConnect(QObject* Sender);

  // The last gate before a report runs: every filter checked, then the parameters or the ABC data.
  void rpddPadraoBeforeGetQueryParams(TReportParams& Params, bool& Continue);

  TDataSet* dataSetOfSource(const QString& dataSourceName) const override;
  void filterValues(TReportParams& values) const override;
  // The branch list chosen in the list dialog, kept by saved filter sets as stListaFil.
  QList<QPair<QString, QString>> heldFilters() const override;
  bool restoreHeldFilter(const QString& name, const QString& value) override;
  // A branch's lines open that branch alone; an ABC raw material its consumption lines; a lot of
  // a loss report the orders that drew on it.
  std::optional<LineTarget> lineTarget(const ReportDefinition& definition, const ReportLine& line) const override;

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

  // Non-visual components
  TNetConnection* netProdGer;
  TADOIBQuery* qryFilial;
  TField* qryFilialCDFILIAL;
  TField* qryFilialNMFILIAL;
  TDataSource* dtsFilial;
  TADOIBQuery* qryPesqProd;
  TField* qryPesqProdCDPRODUTO;
  TField* qryPesqProdCDARVPROD;
  TField* qryPesqProdNMPRODUTO;
  TDataSource* dtsPesqProd;
  TADOIBQuery* qryValidProd;
  TField* qryValidProdNMPRODUTO;
  TClientDataSet* cdsCurvaQtde;
  TDataSource* dtsCurvaQtde;
  TClientDataSet* cdsLote;
  TField* cdsLoteNRLOTEESTQ;
  TField* cdsLoteNRSUBLOTE;
  TField* cdsLoteCDFILIAL;
  TDataSource* dtsLote;

  // Validations called when a report starts; each ends the operation with a message on failure.
  void Vd_Lote();
  QString Vd_CdProduto(TMaskEdit* editor);
  void Vd_filtro_produto();

 private:
  // Shows the branch choice on the list button and in the status bar.
  void showBranchChoice();
  void applyInheritedSettings();
  void buildFilterGroups();
  void setTabOrder();
  void wireEvents();
  void buildDataComponents();
  void searchProduct(TMaskEdit* code, TEdit* name);
  void showChosenProduct(TMaskEdit* code, TEdit* name);
  // Replaces cdsLote with the answer of GetLote for the branch list and the lot.
  void loadLots(const QString& lot, const QString& allFlag);

  // Focuses the control at fault, then reports the message stored under the key.
  void reportAt(QWidget* control, const char* key);
  // The known parameters that Params declares, from the filters as they stand.
  void bindFilters(TReportParams& Params) const;
  void checkDateRange(TDateEditPlus* initial, TDateEditPlus* final, bool obligatory);

  void applyConfigurationA();
  void applyConfigurationB();
  void applyConfigurationC();
};
