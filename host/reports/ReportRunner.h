#pragma once

#include "ReportDefinition.h"
#include "ReportParams.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TDataSet;

enum class ReportOutput { Preview, Print, Pdf, Xlsx, Csv };

// Everything a report run needs once the screen has filled in the parameters.
struct ReportRunRequest {
  const ReportDefinition* definition = nullptr;
  const TReportParams* params = nullptr;
  ReportOutput output = ReportOutput::Preview;
  QString outputPath;      // Pdf, Xlsx and Csv; empty asks the user where to save
  QWidget* parent = nullptr;
  // The screen's data sets by data-source name (dtsCurvaQtde), for reports that read one.
  std::function<TDataSet*(const QString& dataSourceName)> dataSetByName;
};

// Runs a report. The host installs one; without the report engine a summary of the bound
// parameters is shown. Failures are thrown as std::exception with a message for the user.
class IReportRunner {
 public:
  virtual ~IReportRunner() = default;
  virtual void run(const ReportRunRequest& request) = 0;
};

namespace ReportRunnerRegistry {
void install(std::unique_ptr<IReportRunner> runner);
IReportRunner& current();
}  // namespace ReportRunnerRegistry
