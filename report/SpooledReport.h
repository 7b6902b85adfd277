#pragma once

#include "CompiledLayout.h"
#include "PageIndex.h"
#include "ReportDefinition.h"
#include "ReportHeading.h"
#include "ReportRunner.h"
#include "RowSpool.h"

#include <QDateTime>

#include <memory>
#include <optional>

class PageTarget;
class RunProgress;

// The rows of a run read once into the spool, with everything an output needs to draw or write
// them: the report's own copy of its definition, the layout bound to the rows' fields, the
// heading and the pages counted while reading. A direct run writes its output from it and
// drops it; the preview keeps it while open and draws each page again when it is shown.
class SpooledReport {
 public:
  // FirstPageOnly for a run that only writes its output from the first page to the last: any
  // page can still be drawn, laid out from the first one.
  explicit SpooledReport(const ReportDefinition& definition,
                         PageIndex::Marks marks = PageIndex::Marks::EveryFewPages);  // throws ReportError (no temporary file)
  ~SpooledReport();
  SpooledReport(const SpooledReport&) = delete;
  SpooledReport& operator=(const SpooledReport&) = delete;

  const ReportDefinition& definition() const { return *definition_; }
  const QString& title() const { return definition_->title; }
  ReportOrientation orientation() const { return definition_->layout.orientation; }

  // Binds the layout to the fields the rows have; throws ReportError naming a missing one.
  void compile(const QStringList& fieldNames);
  const CompiledLayout& layout() const { return *layout_; }

  // Reading: each row is completed with its computed fields, spooled and counted into pages.
  void append(Row& row);
  void finishReading();  // throws ReportError when the spool could not be written
  qint64 rowCount() const { return spool_.rowCount(); }
  const std::optional<Row>& firstRow() const { return first_; }

  int pageCount() const { return index_.pageCount(); }
  const PageIndex& pageIndex() const { return index_; }
  ReportHeading heading;
  QDateTime issuedAt;

  // Lays out the report from the mark before page `from` and draws pages from..to (1-based,
  // inclusive; 0 for `to`: to the last) on the target, which sees only those pages. Progress
  // advances per row read.
  void drawPages(PageTarget& target, int from, int to, RunProgress* progress) const;
  // Writes the whole report as PDF, XLSX or CSV to path, under a temporary name renamed over it
  // when complete. Throws ReportError, or EAbort from the progress.
  void write(ReportOutput output, const QString& path, RunProgress* progress) const;

 private:
  std::unique_ptr<const ReportDefinition> definition_;
  PageIndex::Marks marks_;
  std::unique_ptr<CompiledLayout> layout_;
  RowSpool spool_;
  std::unique_ptr<PageCounter> counter_;
  PageIndex index_;
  std::optional<Row> first_;
};
