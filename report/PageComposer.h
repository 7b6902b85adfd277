#pragma once

#include "CompiledLayout.h"
#include "PageCanvas.h"
#include "PageTarget.h"
#include "ReportHeading.h"
#include "ReportWalker.h"
#include "TotalsLines.h"

#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// What every page shows besides the rows.
struct PageContext {
  ReportHeading heading;
  int totalPages = 0;  // 0 while the pages are being counted
};

// The band renderer: lays out the bands on pages (page header with the title and the applied
// filters, column header, group headers, detail rows, group footers with their breakdown, the
// chart, the summary, the page footer with page number and date) and draws them. Every band has
// a fixed height, so counting the pages and drawing them break the pages at the same rows.
class PageComposer : public ReportSink {
 public:
  PageComposer(const CompiledLayout& layout, const PageContext& context, PageTarget& target);
  ~PageComposer() override;

  static QSizeF pageSize(ReportOrientation orientation);  // in points

  void groupHeader(int level, const Row& firstRow) override;
  void detail(const Row& row) override;
  void groupFooter(int level, const Row& lastRow, const Totals& totals) override;
  void summary(const Totals& totals) override;
  // Ends the last page; a run without rows still gets one page.
  void finish();
  int pageCount() const { return at_.page; }

  // Everything the composer carries from one band to the next, so that composing can resume
  // where it stood before a row (a page drawn again from the spool). Whatever a later page
  // depends on belongs here.
  struct State {
    double y = 0;
    int page = 0;
    bool pageOpen = false;
    QStringList openGroups;  // by level: the header of each group the rows are in; empty when it has none
  };
  const State& state() const { return at_; }
  // Resumes from a state taken earlier in the same report; a page left open there is finished
  // on a surface that draws nothing.
  void restore(const State& state);

 private:
  void ensure(double height);
  void openPage();
  void closePage();
  void drawPageHeader();
  void drawPageFooter();
  void drawContinuedGroups();
  void drawGroupBand(int level, const QString& text);
  void drawTotalsRow(double y, double height, double indent, const TotalsLine& line, PageCanvas::Font font);
  void drawChart(const std::vector<ChartPoint>& points, const QString& title, const Row* groupRow);
  // Lines the preview can open: a row, and a group's header and footer with the group's keys.
  ReportLine lineOf(const QString& band, const Row& row, const std::vector<int>& fields) const;
  void keepLine(const QRectF& box, const CompiledGroup& group, const Row& row);
  void drawTotalsLines(const std::vector<TotalsLine>& lines, double indent);
  static double heightOf(const TotalsLine& line);
  double columnLeft(size_t column) const { return columnX_[column]; }
  double columnRight(size_t column) const { return columnX_[column + 1]; }

  const CompiledLayout& layout_;
  const PageContext& context_;
  PageTarget& target_;
  std::unique_ptr<PageCanvas> canvas_;
  QSizeF page_size_;
  double left_ = 0, right_ = 0, bodyTop_ = 0, bodyBottom_ = 0;
  std::vector<double> columnX_;  // left edge of each column, then the right edge of the last
  State at_;
};
