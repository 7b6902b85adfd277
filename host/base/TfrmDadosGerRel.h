#pragma once

#include "ReportDefinition.h"
#include "ReportRunner.h"
#include "TForm.h"
#include "TMessages.h"
#include "TOwnerDrawComboBox.h"
#include "TReportDesignerDialog.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

#include <optional>

class FilterSetMenu;
class TDataSet;
struct LineTarget;

// The base of every report-parameter screen: the screen and report codes, the report combo with
// the layouts of the screen's report code, the group that holds the filters, the message table
// and the report designer dialog. Descendants replace FormCreate, FormClose and
// cbbReportNamesDrawItem and call the base versions first. Enter moves on to the next control,
// as Tab does, and starts nothing.
class TfrmDadosGerRel : public TForm {
  Q_OBJECT

 public:
  explicit TfrmDadosGerRel(QWidget* parent = nullptr);
  ~TfrmDadosGerRel() override;

  void FormCreate(QObject* Sender) override;
  void FormClose(QObject* Sender, TCloseAction& Action) override;
  virtual void cbbReportNamesDrawItem(TOwnerDrawComboBox* Control, int Index, const QRect& Rect, TOwnerDrawState State);

  // Starts the selected report: the designer dialog asks for its parameters, then it runs.
  void runSelectedReport(ReportOutput output, const QString& outputPath = {});
  const ReportDefinition* selectedReport() const;
  const ReportCatalog& reportCatalog() const { return catalog_; }

  // The data set behind a data source of the screen, for reports that read one.
  virtual TDataSet* dataSetOfSource(const QString& dataSourceName) const;
  // The filters as they stand, by the names of the parameters a report declares, for the heading
  // of a report read from a data set (whose parameters the screen leaves unset).
  virtual void filterValues(TReportParams& values) const;

  // Filters the screen holds outside its controls' texts (a list chosen in a dialog), by name,
  // so that saved filter sets keep them; restoreHeldFilter puts one back and is false for a
  // name the screen does not hold.
  virtual QList<QPair<QString, QString>> heldFilters() const { return {}; }
  virtual bool restoreHeldFilter(const QString& name, const QString& value);

  // What a line of one of the screen's reports opens in the preview (ReportLineDrill); nothing
  // leaves the line inert.
  virtual std::optional<LineTarget> lineTarget(const ReportDefinition& definition, const ReportLine& line) const;

  // Saved filter sets, date presets and "Limpar filtros" (the Filtros button of the menu bar).
  FilterSetMenu& filterSets() const { return *filterSets_; }

  // Inherited controls and components, named as the form definition names them.
  QLabel* lblCodTela;
  QLabel* lblCodRel;
  QGroupBox* grbDadosRel;
  QFrame* bvlSeparator;
  QFrame* panRelat;
  QLabel* lblRelatorio;
  TOwnerDrawComboBox* cbbReportNames;
  QFrame* panMenu;
  QToolButton* btnVisualizar;
  QToolButton* btnImprimir;
  QToolButton* btnExportar;
  QToolButton* btnFechar;
  TMessages msgPadrao;
  TReportDesignerDialog* rpddPadrao;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void buildMenu();
  void loadReportList();

  ReportCatalog catalog_;
  FilterSetMenu* filterSets_;
};
