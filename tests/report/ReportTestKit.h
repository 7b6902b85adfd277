#pragma once

#include "ReportDefinition.h"
#include "ReportDialogs.h"
#include "ReportEngine.h"
#include "ReportParams.h"
#include "RunProgress.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TClientDataSet;

// What the report tests share: a small company written out row by row (so every expected
// figure can be worked out by hand), the engine with a fixed clock and answered dialogs, and
// the golden-file comparison.
namespace ReportTestKit {

// The fixed moment every test report is issued at.
QDateTime issuedAt();

// Three branches, a three-level product tree, five orders and eleven consumption rows with a
// zero consumption, a return, a raw material without cost and one lot number in two branches.
void loadCompany(QSqlDatabase& db);

// The ABC curve as the application server answers it for two branches.
std::unique_ptr<TClientDataSet> abcCurve();

const ReportCatalog& mav714();
const ReportDefinition& report(const QString& title);

// The files in the folder this process holds open, named there or not (a run's spool has no name
// while it lives): the descriptors' paths, each openable for as long as the file stays open.
QStringList openFilesIn(const QString& folder);

// Parameters as the screen binds them; dates are dd/MM/yyyy texts, an empty text is left as
// empty text (an empty editor).
void setText(TReportParams& params, const QString& name, const QString& value);
void setDate(TReportParams& params, const QString& name, const QString& ddMMyyyy);

// Answers the file and printer questions; a printer prints to a PDF file.
class AnsweredDialogs : public ReportDialogs {
 public:
  QString savePath;        // empty: the user cancels
  QString printerPdfPath;  // empty: the user cancels the print dialog
  int fromPage = 0;        // the page range chosen in the print dialog; 0: every page
  int toPage = 0;
  int questions = 0;

  QString chooseOutputFile(QWidget*, ReportOutput, const QString&) override;
  bool setUpPrinter(QWidget*, QPrinter& printer) override;
};

// Counts the rows it is told about and cancels, as the user would, once cancelAt is reached.
class CancellingProgress : public RunProgress {
 public:
  explicit CancellingProgress(qint64 cancelAt, QStringList* phases = nullptr) : cancelAt_(cancelAt), phases_(phases) {}
  void phase(const QString& text, qint64) override;
  void advance(qint64 done) override;
  // Counts only the rows handed to it on this thread, not the waits on the query's thread.
  void pulse(qint64) override {}

 private:
  qint64 cancelAt_;
  QStringList* phases_;
  qint64 total_ = 0;
};

struct Engine {
  std::shared_ptr<AnsweredDialogs> dialogs = std::make_shared<AnsweredDialogs>();
  std::function<std::unique_ptr<RunProgress>()> progress;
  QSqlDatabase db;

  ReportEngine make() const;
  void run(const ReportDefinition& definition, const TReportParams& params, ReportOutput output, const QString& path = {},
           TClientDataSet* dataSet = nullptr, const TReportParams* filterValues = nullptr) const;
};

QString readText(const QString& path);
// The PDF's text as pdftotext lays it out.
QString pdfText(const QString& path);
// The PDF's words in reading order, one a line: what two renderings at different resolutions
// have in common, where the laid-out text may move a column.
QString pdfWords(const QString& path);
// Fails with a unified diff when the texts differ.
void expectSameText(const QString& expected, const QString& actual);
// Compares with tests/report/golden/<name>; with ERP_UPDATE_GOLDEN=1 it writes the file instead.
// A difference fails the test with a unified diff.
void expectGolden(const QString& name, const QString& actual);

// With ERP_UPDATE_PICTURES=1, the pictures of docs/reports.md are made anew from a run's output.
bool updatingPictures();
void writePdfPagePicture(const QString& pdfPath, int page, const QString& docsName);

}  // namespace ReportTestKit
