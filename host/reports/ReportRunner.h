#pragma once

#include "EAbort.h"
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
  // The screen's filters by parameter name, for the heading of a report read from a data set.
  const TReportParams* filterValues = nullptr;
  ReportOutput output = ReportOutput::Preview;
  QString outputPath;      // Pdf, Xlsx and Csv; empty asks the user where to save
  QWidget* parent = nullptr;
  // The screen's data sets by data-source name (dtsCurvaQtde), for reports that read one.
  std::function<TDataSet*(const QString& dataSourceName)> dataSetByName;
};

// A run that found no rows for its filters. Its message, with the filters, was already shown, and
// an older file at the output path was removed so that nobody takes it for this run's result.
class EReportNoRows : public EAbort {};

// The output file could not be written: no space, no permission, a name too long, a file too
// large. The texts say which; the file that was at the path is as it was.
class EReportOutput : public ErpError {
 public:
  using ErpError::ErpError;
};

// Runs a report. The host installs one (the report engine, at start); asking for it before then is
// an error (ErpError). Failures are thrown as std::exception with a message for the user.
class IReportRunner {
 public:
  virtual ~IReportRunner() = default;
  virtual void run(const ReportRunRequest& request) = 0;
};

namespace ReportRunnerRegistry {
void install(std::unique_ptr<IReportRunner> runner);
IReportRunner& current();
}  // namespace ReportRunnerRegistry
