/*
 * Streams a report into a workbook through libxlsxwriter, with row_ as the cursor of the main
 * sheet. The constructor opens the file and writes heading and captions; the walker's callbacks
 * then append rows, and finish() closes the workbook. In constant-memory mode a row is flushed
 * once a later one is started, so the main sheet must be filled from top to bottom. Group starts
 * and breakdown columns are remembered along the way, so that totals can be written as formulas
 * over rows already written. Charts go to a second sheet with its own cursor, chartRow_, and leave
 * row_ alone.
 */
#include "XlsxSink.h"

#include "ReportError.h"
#include "TotalsLines.h"

#include <QFile>
#include <QFileInfo>

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>

namespace {
constexpr quint32 kMaxRows = LXW_ROW_MAX;

std::string utf8(const QString& text) { return text.toStdString(); }

// Names the sheet and also appears in the references of the chart series, so both uses must stay
// the same text.
constexpr char kChartSheet[] = "Gráficos";

// Takes zero-based rows and gives a relative reference within one column: rows 6 to 9 of column 2
// become C7:C10.
std::string range(quint32 firstRow, int column, quint32 lastRow) {
  char text[64];
  lxw_rowcol_to_range(text, firstRow, static_cast<lxw_col_t>(column), lastRow, static_cast<lxw_col_t>(column));
  return text;
}

// A quote inside a formula's string literal is written twice, so 5" tube becomes "5"" tube".
std::string quoted(const QString& text) { return '"' + utf8(QString(text).replace(u'"', QStringLiteral("\"\""))) + '"'; }

// Patterns use the file format's US notation, and the spreadsheet shows its own locale's
// separators. Two decimals give #,##0.00; zero or fewer give #,##0.
std::string numberPattern(ColumnFormat format, int decimals) {
  switch (format) {
    case ColumnFormat::Integer: return "0";
    case ColumnFormat::Date: return "dd/mm/yyyy";
    case ColumnFormat::Number: return decimals > 0 ? "#,##0." + std::string(static_cast<size_t>(decimals), '0') : "#,##0";
    case ColumnFormat::Text: return "@";
  }
  return "General";
}
}  // namespace

XlsxSink::XlsxSink(const CompiledLayout& layout, const ReportHeading& heading, const QString& path)
    : layout_(layout), path_(path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  // The library's own scratch files on the output's disk, so that a full disk is the output's.
  QByteArray scratch = QFile::encodeName(QFileInfo(path).absolutePath());
  // The option holds a bare pointer, hence the named scratch array that is still alive when the
  // workbook is opened.
  options.tmpdir = scratch.data();
  const QByteArray file = QFile::encodeName(path);
  workbook_ = workbook_new_opt(file.constData(), &options);
  if (!workbook_) {
    qWarning("xlsx output: cannot create %s", file.constData());
    throw ReportError(QStringLiteral("cannot create the spreadsheet \"%1\"").arg(path),
                      QStringLiteral("Não foi possível criar a planilha \"%1\".").arg(path));
  }
  sheet_ = workbook_add_worksheet(workbook_, "Relatório");
  if (layout_.hasChart()) {
    chartSheet_ = workbook_add_worksheet(workbook_, kChartSheet);
    worksheet_set_column(chartSheet_, 0, 0, 14, nullptr);
    worksheet_set_column(chartSheet_, 1, 1, 40, nullptr);
    worksheet_set_column(chartSheet_, 2, 4, 14, nullptr);
  }

  title_ = utf8(heading.title);
  lxw_doc_properties properties{};
  properties.title = title_.data();
  workbook_set_properties(workbook_, &properties);

  titleFormat_ = workbook_add_format(workbook_);
  format_set_bold(titleFormat_);
  format_set_font_size(titleFormat_, 13);
  boldFormat_ = workbook_add_format(workbook_);
  format_set_bold(boldFormat_);
  headerFormat_ = workbook_add_format(workbook_);
  format_set_bold(headerFormat_);
  format_set_bottom(headerFormat_, LXW_BORDER_THIN);
  groupFormat_ = workbook_add_format(workbook_);
  format_set_bold(groupFormat_);
  format_set_bg_color(groupFormat_, 0xE6EAF0);

  const auto& columns = layout_.columns();
  // Widths are in characters, with a floor of 6: a defined width of 20 gives 22, while 4 would
  // give 4.4 and is raised to 6.
  for (size_t i = 0; i < columns.size(); ++i)
    worksheet_set_column(sheet_, static_cast<lxw_col_t>(i), static_cast<lxw_col_t>(i), std::max(6.0, columns[i].def->width * 1.1),
                         nullptr);

  // With two filters the title is on row 0, the filters on 1 and 2, the issue line on 3, a blank
  // row on 4 and the captions on 5, counted from zero.
  writeText(0, heading.title, titleFormat_);
  nextRow();
  for (const auto& [label, value] : heading.filters) {
    writeText(0, label, boldFormat_);
    writeText(1, value, nullptr);
    nextRow();
  }
  writeText(0, heading.issued, nullptr);
  nextRow();
  nextRow();
  for (size_t i = 0; i < columns.size(); ++i) writeText(static_cast<int>(i), columns[i].def->caption, headerFormat_);
  // The split goes below the captions, so row_ + 1 is the first row that scrolls.
  worksheet_freeze_panes(sheet_, static_cast<lxw_row_t>(row_ + 1), 0);
  headerRow_ = row_;
  // Printed as the pages print: the report's orientation on A4, the captions on every page, all
  // columns on the width of one page.
  if (layout_.definition().layout.orientation == ReportOrientation::Landscape) worksheet_set_landscape(sheet_);
  worksheet_set_paper(sheet_, 9);
  worksheet_repeat_rows(sheet_, headerRow_, headerRow_);
  // One page wide; zero leaves the number of pages in height open.
  worksheet_fit_to_pages(sheet_, 1, 0);
  nextRow();
  // A breakdown field that is not printed as a column leaves the index at -1, and formulaOf then
  // gives no formula for the breakdown lines, which get plain values.
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].field == layout_.summaryBreakdown().field) summaryBreakdownColumn_ = static_cast<int>(i);
  // Until groupHeader records a start, a group counts from the first row under the captions.
  groupStart_.assign(layout_.groups().size(), row_);
  groupBreakdownColumn_.assign(layout_.groups().size(), -1);
  for (size_t g = 0; g < layout_.groups().size(); ++g)
    for (size_t i = 0; i < columns.size(); ++i)
      if (layout_.groups()[g].breakdown.field >= 0 && columns[i].field == layout_.groups()[g].breakdown.field)
        groupBreakdownColumn_[g] = static_cast<int>(i);
}

XlsxSink::~XlsxSink() {
  // A workbook that was not finished is still closed, which frees it; the caller drops the file.
  if (workbook_) workbook_close(workbook_);
}

void XlsxSink::check(int error, const char* what) {
  if (error == LXW_NO_ERROR) return;
  // Read before the logging below, which could itself change errno.
  systemError_ = errno;
  qWarning("xlsx output: %s failed: %s", what, lxw_strerror(static_cast<lxw_error>(error)));
  throw ReportError(
      QStringLiteral("cannot write the spreadsheet: %1").arg(QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)))),
      QStringLiteral("Não foi possível gravar a planilha: %1")
          .arg(QString::fromUtf8(lxw_strerror(static_cast<lxw_error>(error)))));
}

// row_ is zero-based, so kMaxRows is the first index past the sheet. Reaching it throws before
// anything is written there.
void XlsxSink::nextRow() {
  ++row_;
  if (row_ >= kMaxRows)
    throw ReportError(QStringLiteral("the report passes the limit of %1 rows of a spreadsheet").arg(kMaxRows),
                      QStringLiteral("O relatório passa do limite de %1 linhas de uma planilha; use PDF ou CSV.").arg(kMaxRows));
}

// One format object is shared by the cells with the same format, decimals and style; without the
// map each numeric cell would add another to the workbook. The workbook owns the formats and frees
// them on closing, so the map must not.
lxw_format* XlsxSink::numberFormat(ColumnFormat format, int decimals, Style style) {
  const auto key = std::make_tuple(static_cast<int>(format), decimals, static_cast<int>(style));
  auto it = numberFormats_.find(key);
  if (it != numberFormats_.end()) return it->second;
  lxw_format* f = workbook_add_format(workbook_);
  format_set_num_format(f, numberPattern(format, decimals).c_str());
  if (style == Style::Bold) format_set_bold(f);
  numberFormats_.emplace(key, f);
  return f;
}

void XlsxSink::writeText(int column, const QString& text, lxw_format* format) {
  // An empty text leaves the cell unwritten, so it stays blank to the "?*" criteria of the totals.
  if (text.isEmpty()) return;
  check(worksheet_write_string(sheet_, row_, static_cast<lxw_col_t>(column), utf8(text).c_str(), format), "write_string");
}

void XlsxSink::writeCell(int column, const Cell& cell, ColumnFormat format, int decimals, Style style) {
  switch (cell.kind) {
    case Cell::Kind::Null: return;
    case Cell::Kind::Text: writeText(column, cell.text, style == Style::Bold ? boldFormat_ : nullptr); return;
    case Cell::Kind::Number:
    case Cell::Kind::Date: {
      // A cell cannot hold NaN or infinity as a number, so such a value is left blank.
      if (!std::isfinite(cell.number)) return;
      // A date cell keeps the date pattern even in a column declared with another format; its
      // number is written unchanged as the spreadsheet's day serial.
      const ColumnFormat f = cell.kind == Cell::Kind::Date ? ColumnFormat::Date : format;
      check(worksheet_write_number(sheet_, row_, static_cast<lxw_col_t>(column), cell.number, numberFormat(f, decimals, style)),
            "write_number");
      return;
    }
  }
}

void XlsxSink::groupHeader(int level, const Row& firstRow) {
  // Recorded before the header is written and even when there is none. The range of the group's
  // totals may thus include the header row, whose text adds nothing to a sum.
  groupStart_[static_cast<size_t>(level)] = row_;
  const RowTemplate& header = layout_.groups()[static_cast<size_t>(level)].header;
  if (header.isEmpty()) return;
  writeText(0, header.render(firstRow, layout_), groupFormat_);
  nextRow();
}

void XlsxSink::detail(const Row& row) {
  const auto& columns = layout_.columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const ReportColumn& c = *columns[i].def;
    writeCell(static_cast<int>(i), row[static_cast<size_t>(columns[i].field)], c.format, c.decimals, Style::Plain);
  }
  nextRow();
}

// A total as a formula over the rows it totals, with its value cached for readers that do not
// recalculate. SUBTOTAL leaves out the subtotals of inner groups; where inner breakdown lines lie
// in the rows, the detail rows are told apart by the text of their breakdown field.
std::string XlsxSink::formulaOf(const TotalsLine& line, const CompiledColumn& column, int columnIndex,
                                const RowsTotalled& rows) const {
  // An empty result tells writeTotals to write the plain value. This case arises when no row lies
  // between the start and the totals line.
  if (rows.last < rows.first) return {};
  const std::string values = range(rows.first, columnIndex, rows.last);
  const ColumnTotal total = column.def->total;
  // Rows of one category are picked by the text in the breakdown column. With keys in A7:A10,
  // values in C7:C10 and category X, a sum becomes =SUMIF(A7:A10,"X",C7:C10). Totals other than
  // Count and Sum get no formula.
  if (line.kind == TotalsLine::Kind::Breakdown) {
    if (rows.breakdownColumn < 0) return {};
    const std::string keys = range(rows.first, rows.breakdownColumn, rows.last);
    if (total == ColumnTotal::Count) return "=COUNTIF(" + keys + "," + quoted(line.category) + ")";
    if (total == ColumnTotal::Sum) return "=SUMIF(" + keys + "," + quoted(line.category) + "," + values + ")";
    return {};
  }
  // The criterion "?*" matches text of at least one character, so it can count a text column but
  // not numbers or dates; those columns keep the computed count as a value.
  if (total == ColumnTotal::Count)
    return column.def->format == ColumnFormat::Text ? "=COUNTIF(" + values + ",\"?*\")" : std::string();
  if (total != ColumnTotal::Sum) return {};
  // Inner breakdown lines hold SUMIF formulas, which SUBTOTAL would add a second time, since it
  // skips just nested SUBTOTAL cells. Requiring text in the inner breakdown column leaves out rows
  // where that cell is blank.
  if (rows.innerBreakdownColumn >= 0)
    return "=SUMIF(" + range(rows.first, rows.innerBreakdownColumn, rows.last) + ",\"?*\"," + values + ")";
  return "=SUBTOTAL(9," + values + ")";
}

void XlsxSink::writeTotals(const TotalsLine& line, const RowsTotalled& rows) {
  const Style style = line.kind == TotalsLine::Kind::Breakdown ? Style::Plain : Style::Bold;
  const auto& columns = layout_.columns();
  // The label shares column 0 with that column's total, and gives way when the total is printed.
  if (!columns.empty() && !line.showsColumn(0)) writeText(0, line.label, style == Style::Bold ? boldFormat_ : nullptr);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!line.showsColumn(i)) continue;
    const ReportColumn& c = *columns[i].def;
    // A count is a whole number whatever its column holds, so a count of dates must not take the
    // date pattern.
    const bool count = c.total == ColumnTotal::Count;
    const ColumnFormat format = count ? ColumnFormat::Number : c.format;
    const int decimals = count ? 0 : c.decimals;
    const Cell value = line.totals->totalOf(columns[i]);
    const std::string formula = formulaOf(line, columns[i], static_cast<int>(i), rows);
    // The formula is stored together with its computed result, so it needs a finite number;
    // otherwise the value goes through writeCell, which leaves null and non-finite cells blank.
    if (formula.empty() || value.kind != Cell::Kind::Number || !std::isfinite(value.number)) {
      writeCell(static_cast<int>(i), value, format, decimals, style);
      continue;
    }
    check(worksheet_write_formula_num(sheet_, row_, static_cast<lxw_col_t>(i), formula.c_str(),
                                      numberFormat(format, decimals, style), value.number),
          "write_formula");
  }
  nextRow();
}

// The chart of a group (or of the report) as the spreadsheet's own charts, on the sheet of charts
// beside the items it draws: the value of each item in a column chart with each bar in its
// class's colour, and the cumulative share in a line chart below it.
void XlsxSink::writeChart(const std::vector<ChartPoint>& points, const QString& title) {
  if (!chartSheet_ || points.empty()) return;
  lxw_worksheet* sheet = chartSheet_;
  // Unlike writeText, this takes an explicit row on the chart sheet and does not depend on row_.
  const auto write = [&](quint32 row, int column, const QString& text, lxw_format* format) {
    check(worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), utf8(text).c_str(), format), "write_string");
  };
  // From top 0, three items fill rows 2 to 4 and the next chart starts at 33, past the drawings;
  // forty items end at row 41 and push it to 43.
  const quint32 top = chartRow_;
  write(top, 0, title, titleFormat_);
  const auto& columns = layout_.columns();
  const QString valueCaption = [&] {
    for (const auto& c : columns)
      if (c.field == layout_.chartValueField()) return c.def->caption;
    return QStringLiteral("Valor");
  }();
  const QStringList captions{columns.empty() ? QStringLiteral("Item") : columns[0].def->caption, QStringLiteral("Descrição"),
                             valueCaption, QStringLiteral("% acumulado"), QStringLiteral("Classe")};
  for (int i = 0; i < captions.size(); ++i) write(top + 1, i, captions[i], headerFormat_);
  // The full sum is needed before the first share can be written. Values 50, 30 and 20 give
  // cumulative shares of 0.5, 0.8 and 1.
  double total = 0;
  for (const ChartPoint& p : points) total += p.value;
  double running = 0;
  quint32 row = top + 2;
  // Sized up front because the points hold addresses of the fills, and the pointer list holds
  // addresses of the points; growing either vector in the loop would leave those dangling.
  std::vector<lxw_chart_point> colours(points.size());
  std::vector<lxw_chart_fill> fills(points.size());
  std::vector<lxw_chart_point*> pointers;
  for (size_t i = 0; i < points.size(); ++i, ++row) {
    const ChartPoint& p = points[i];
    running += p.value;
    // The key is already in the first column, so a label "101 - Resin" with key "101" leaves
    // "Resin". A label without that prefix gives an empty description.
    const QString description = p.label.startsWith(p.key + QStringLiteral(" - ")) ? p.label.mid(p.key.size() + 3) : QString();
    write(row, 0, p.key, nullptr);
    write(row, 1, description, nullptr);
    check(worksheet_write_number(sheet, row, 2, p.value, numberFormat(ColumnFormat::Number, 2, Style::Plain)), "write_number");
    // Values that sum to zero would divide by zero, so the share is then written as 0.
    check(worksheet_write_number(sheet, row, 3, total != 0 ? running / total : 0, percentFormat()), "write_number");
    write(row, 4, p.category, nullptr);
    fills[i].color = p.category.endsWith(u'A') ? 0x4E8A3E : p.category.endsWith(u'B') ? 0xD9A400 : 0xB03020;
    colours[i].fill = &fills[i];
    pointers.push_back(&colours[i]);
  }
  // The library finds the end of the list by this null pointer.
  pointers.push_back(nullptr);
  // row has moved one past the last item, and points is not empty here, so last is at least first.
  const quint32 first = top + 2, last = row - 1;
  const auto cells = [&](int column) {
    char text[256];
    lxw_rowcol_to_formula_abs(text, kChartSheet, first, static_cast<lxw_col_t>(column), last, static_cast<lxw_col_t>(column));
    return std::string(text);
  };
  const std::string items = cells(0);

  lxw_chart* bars = workbook_add_chart(workbook_, LXW_CHART_COLUMN);
  chart_title_set_name(bars, utf8(title).c_str());
  lxw_chart_series* values = chart_add_series(bars, items.c_str(), cells(2).c_str());
  chart_series_set_name(values, utf8(valueCaption).c_str());
  check(chart_series_set_points(values, pointers.data()), "chart_series_set_points");
  chart_legend_set_position(bars, LXW_CHART_LEGEND_NONE);
  lxw_chart* share = workbook_add_chart(workbook_, LXW_CHART_LINE);
  chart_title_set_name(share, "% acumulado");
  lxw_chart_series* cumulative = chart_add_series(share, items.c_str(), cells(3).c_str());
  chart_series_set_name(cumulative, "% acumulado");
  chart_axis_set_num_format(share->y_axis, "0%");
  chart_axis_set_min(share->y_axis, 0);
  chart_legend_set_position(share, LXW_CHART_LEGEND_NONE);
  // Column 6 leaves one free column after the five of the item table; the second chart sits 16
  // rows lower.
  check(worksheet_insert_chart(sheet, top, 6, bars), "insert_chart");
  check(worksheet_insert_chart(sheet, top + 16, 6, share), "insert_chart");
  // The next chart's items start below both charts.
  chartRow_ = std::max(row + 1, top + 33);
}

lxw_format* XlsxSink::percentFormat() {
  if (!percentFormat_) {
    percentFormat_ = workbook_add_format(workbook_);
    format_set_num_format(percentFormat_, "0.00%");
  }
  return percentFormat_;
}

void XlsxSink::groupFooter(int level, const Row& lastRow, const Totals& totals) {
  if (layout_.hasChart() && layout_.chartLevel() == level)
    writeChart(totals.points, layout_.chartTitle().render(lastRow, layout_));
  const size_t g = static_cast<size_t>(level);
  // Taken once before the lines are written, so the footer and the breakdown lines after it total
  // the same rows and none includes another.
  RowsTotalled rows{groupStart_[g], row_ - 1, groupBreakdownColumn_[g], -1};
  // The loop does not stop at the first match, so the innermost group with a printed breakdown
  // column wins.
  for (size_t inner = g + 1; inner < groupBreakdownColumn_.size(); ++inner)
    if (groupBreakdownColumn_[inner] >= 0) rows.innerBreakdownColumn = groupBreakdownColumn_[inner];
  for (const TotalsLine& line : TotalsLines::ofGroup(layout_, level, lastRow, totals)) writeTotals(line, rows);
}

void XlsxSink::summary(const Totals& totals) {
  // A negative chart level means one chart for the whole report. Its title is rendered on a row of
  // default cells, as no single row stands for the report.
  if (layout_.hasChart() && layout_.chartLevel() < 0)
    writeChart(totals.points, layout_.chartTitle().render(Row(static_cast<size_t>(layout_.schema().size())), layout_));
  // Starts right under the captions. In a report without rows, last falls before first and the
  // totals become plain values.
  RowsTotalled rows{headerRow_ + 1, row_ - 1, summaryBreakdownColumn_, -1};
  for (int column : groupBreakdownColumn_)
    if (column >= 0) rows.innerBreakdownColumn = column;
  for (const TotalsLine& line : TotalsLines::ofReport(layout_, totals)) writeTotals(line, rows);
}

void XlsxSink::finish() {
  // The filter buttons on the captions, over every row below them.
  if (row_ > headerRow_ + 1)
    check(worksheet_autofilter(sheet_, headerRow_, 0, row_ - 1,
                               static_cast<lxw_col_t>(std::max<size_t>(1, layout_.columns().size()) - 1)),
          "autofilter");
  // Cleared so that check() does not pick up an errno left by some earlier call.
  errno = 0;
  lxw_workbook* workbook = workbook_;
  // Given up before closing, because workbook_close frees the workbook even when it fails; if
  // check() throws, the destructor must not close it again.
  workbook_ = nullptr;
  check(workbook_close(workbook), "workbook_close");
}
