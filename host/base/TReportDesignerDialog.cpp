/*
 * Builds the run request from a report definition, after the handler has filled in the parameters
 * or called the run off, and passes it to the current runner.
 */
#include "TReportDesignerDialog.h"

#include "ReportLineDrill.h"
#include "TfrmDadosGerRel.h"

TReportDesignerDialog::TReportDesignerDialog(TfrmDadosGerRel* owner) : QObject(owner), owner_(owner) {
  setObjectName(QStringLiteral("rpddPadrao"));
}

void TReportDesignerDialog::Execute(const ReportDefinition& definition, ReportOutput output, const QString& outputPath) {
  TReportParams params(definition.params);
  bool goOn = true;
  if (BeforeGetQueryParams) BeforeGetQueryParams(params, goOn);
  if (!goOn) return;

  // A second copy of the declared parameters, so what the handler set does not reach the filter
  // values; the screen fills it for data set reports only.
  TReportParams shown(definition.params);
  if (definition.source.kind == ReportSource::Kind::DataSet) owner_->filterValues(shown);

  ReportRunRequest request;
  // These pointers lead to the caller's definition and to locals that end with this call, whereas
  // lineOpened below keeps its own copy of the definition for later clicks.
  request.definition = &definition;
  request.params = &params;
  request.filterValues = &shown;
  request.output = output;
  request.outputPath = outputPath;
  // The guarded pointer turns null if that preview is destroyed, and the screen is then the
  // parent.
  request.parent = openedFrom ? openedFrom.data() : owner_;
  request.openedFromLine = !openedFrom.isNull();
  // The preview may outlive the screen; a line then opens nothing.
  request.lineOpened = [owner = QPointer<TfrmDadosGerRel>(owner_), definition](const ReportLine& line, QWidget* preview) {
    if (owner) ReportLineDrill::open(*owner, definition, line, preview);
  };
  request.dataSetByName = [owner = owner_](const QString& name) { return owner->dataSetOfSource(name); };
  ReportRunnerRegistry::current().run(request);
}
