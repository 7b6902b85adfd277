#pragma once

#include "ReportDefinition.h"
#include "ReportParams.h"
#include "ReportRunner.h"

#include <QObject>
#include <QPointer>

#include <functional>

class TfrmDadosGerRel;

// The report designer dialog of a report screen: before a report runs it hands the report's
// declared parameters to BeforeGetQueryParams, then runs the report with what the handler set.
class TReportDesignerDialog : public QObject {
  Q_OBJECT

 public:
  using BeforeGetQueryParamsHandler = std::function<void(TReportParams& Params, bool& Continue)>;

  explicit TReportDesignerDialog(TfrmDadosGerRel* owner);

  BeforeGetQueryParamsHandler BeforeGetQueryParams;
  // Set while a report opened from a line of this preview runs: its preview goes on top of it.
  QPointer<QWidget> openedFrom;

  // Raises BeforeGetQueryParams and, when it returns normally, runs the report. A failure in the
  // handler (a validation's abort included) passes on and the report does not run.
  void Execute(const ReportDefinition& definition, ReportOutput output, const QString& outputPath = {});

 private:
  TfrmDadosGerRel* owner_;
};
