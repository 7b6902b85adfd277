#pragma once

#include "CompiledLayout.h"
#include "ReportHeading.h"
#include "ReportWalker.h"
#include "TotalsLines.h"

#include <QString>

#include <map>
#include <memory>
#include <string>
#include <vector>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

// The report as a spreadsheet: the title and the applied filters on top, then the captions, the
// rows with their group lines and totals, and the summary. Numbers and dates are real cells with
// their column's format. Rows go to disk as they come (libxlsxwriter's constant-memory mode).
// A report with a chart gets a second sheet, "Gráficos", with each chart's items and the
// spreadsheet's own charts of them.
class XlsxSink : public ReportSink {
 public:
  // Writes to path (which the caller renames once the run completes); throws ReportError.
  XlsxSink(const CompiledLayout& layout, const ReportHeading& heading, const QString& path);
  ~XlsxSink() override;

  void groupHeader(int level, const Row& firstRow) override;
  void detail(const Row& row) override;
  void groupFooter(int level, const Row& lastRow, const Totals& totals) override;
  void summary(const Totals& totals) override;
  void finish();                                    // writes the file out; throws ReportError
  int systemError() const { return systemError_; }  // errno when a write failed, if the library kept it

 private:
  enum class Style { Plain, Bold };
  lxw_format* numberFormat(ColumnFormat format, int decimals, Style style);
  void writeText(int column, const QString& text, lxw_format* format);
  void writeCell(int column, const Cell& cell, ColumnFormat format, int decimals, Style style);
  // The rows a totals line sums, and the columns of the breakdown fields that tell its rows apart.
  struct RowsTotalled {
    quint32 first;
    quint32 last;
    int breakdownColumn;       // this line's breakdown field, -1 when not a column
    int innerBreakdownColumn;  // an inner group's breakdown field, -1 when none
  };
  std::string formulaOf(const TotalsLine& line, const CompiledColumn& column, int columnIndex, const RowsTotalled& rows) const;
  void writeTotals(const TotalsLine& line, const RowsTotalled& rows);
  void nextRow();
  void check(int error, const char* what);
  void writeChart(const std::vector<ChartPoint>& points, const QString& title);
  lxw_format* percentFormat();

  const CompiledLayout& layout_;
  QString path_;
  lxw_workbook* workbook_ = nullptr;
  lxw_worksheet* sheet_ = nullptr;
  lxw_worksheet* chartSheet_ = nullptr;  // the charts, when the report draws one
  quint32 chartRow_ = 0;
  lxw_format* percentFormat_ = nullptr;
  lxw_format* titleFormat_ = nullptr;
  lxw_format* boldFormat_ = nullptr;
  lxw_format* headerFormat_ = nullptr;
  lxw_format* groupFormat_ = nullptr;
  std::map<std::tuple<int, int, int>, lxw_format*> numberFormats_;
  std::string title_;
  quint32 row_ = 0;
  quint32 headerRow_ = 0;
  std::vector<quint32> groupStart_;        // by level: the first row of the open group
  std::vector<int> groupBreakdownColumn_;  // by level
  int summaryBreakdownColumn_ = -1;
  int systemError_ = 0;
};
