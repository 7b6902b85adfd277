#pragma once

#include "EAbort.h"
#include "ReportDefinition.h"
#include "ReportParams.h"

#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class QWidget;
class TDataSet;

enum class ReportOutput { Preview, Print, Pdf, Xlsx, Csv };

// A line of a report the user opened in the preview: its band ("Detail" for a row, else the name
// of the group whose header or footer it is) and the row's values by field name, as text.
struct ReportLine {
  QString band;
  QHash<QString, QString> fields;
  // A bar of a chart: what the preview shows while the pointer is over it; a click opens it.
  QString description;
};

// Everything a report run needs once the screen has filled in the parameters.
struct ReportRunRequest {
  const ReportDefinition* definition = nullptr;
  const TReportParams* params = nullptr;
  // The screen's filters by parameter name, for the heading of a report read from a data set.
  const TReportParams* filterValues = nullptr;
  ReportOutput output = ReportOutput::Preview;
  QString outputPath;  // Pdf, Xlsx and Csv; empty asks the user where to save
  QWidget* parent = nullptr;
  // The screen's data sets by data-source name (dtsCurvaQtde), for reports that read one.
  std::function<TDataSet*(const QString& dataSourceName)> dataSetByName;
  // What opening a line of the preview does (double click, or Ctrl+Enter on a text found); none
  // leaves the lines inert.
  std::function<void(const ReportLine& line, QWidget* preview)> lineOpened;
  // A run opened from a line of another preview: its window goes back to that one ("Voltar").
  bool openedFromLine = false;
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
