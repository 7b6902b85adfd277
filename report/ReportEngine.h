#pragma once

#include "ReportRunner.h"

#include <QDateTime>
#include <QSqlDatabase>

#include <functional>
#include <memory>

class ReportDialogs;
class RunProgress;

// The report runner of the host: reads the rows (the report's SQL on the client's shared
// connection, or a data set of the screen), then renders them with the band renderer to the
// preview, a printer, PDF, XLSX or CSV. Files are written under a temporary name and renamed
// when complete; a cancelled or failed run leaves none behind.
class ReportEngine : public IReportRunner {
 public:
  struct Services {
    std::function<QSqlDatabase()> connection;  // the client's shared connection
    std::function<QDateTime()> now;            // when the report is issued
    std::function<std::unique_ptr<RunProgress>(QWidget* parent)> progress;
    std::shared_ptr<ReportDialogs> dialogs;
  };

  explicit ReportEngine(Services services);
  ~ReportEngine() override;

  // Throws ReportError (a std::exception with a Portuguese message) on failure and EAbort when
  // the user cancelled.
  void run(const ReportRunRequest& request) override;

  // The real services: the shared connection of dtmDBGeral, the clock, the progress dialog and
  // the file and print dialogs.
  static Services defaultServices();
  // Makes this runner the host's report runner.
  static void install();

 private:
  Services services_;
};
