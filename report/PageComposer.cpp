/*
 * Turns calls for group headers, rows, footers and the summary into bands stacked down A4 pages. A
 * band asks ensure() for its height, which may close the page and open the next, then draws at
 * at_.y and moves it down. That movement happens even when the canvas draws nothing, so a counting
 * run and a drawing run break at the same rows. finish() has to follow the last band, because it
 * closes the page still open.
 */
#include "PageComposer.h"

#include "CellFormat.h"
#include "ParetoChart.h"
#include "TotalsLines.h"

#include <QPageSize>

#include <cmath>
#include <numeric>

namespace {
// Band heights in points.
constexpr double kMargin = 28;
constexpr double kTitle = 22;
constexpr double kFilterLine = 10;
constexpr double kGap = 4;
constexpr double kColumnHeader = 14;
constexpr double kDetail = 10.5;
constexpr double kGroupHeader = 15;
constexpr double kFooter = 13;
constexpr double kBreakdownLine = 10.5;
constexpr double kSummary = 16;
constexpr double kPageFooter = 16;
constexpr double kChart = 200;
constexpr double kIndent = 10;
constexpr double kPad = 3;

const QColor kGroupShade(0xe6, 0xea, 0xf0);
const QColor kRule(0x60, 0x60, 0x60);

bool isNumeric(ColumnFormat f) { return f == ColumnFormat::Number || f == ColumnFormat::Integer; }

Qt::Alignment alignOf(const ReportColumn& c) { return isNumeric(c.format) ? Qt::AlignRight : Qt::AlignLeft; }

// From the definition, not the heading: the pages are counted before the filters' values are known.
int filterLines(const CompiledLayout& layout) { return static_cast<int>((layout.definition().layout.filters.size() + 1) / 2); }
}  // namespace

QSizeF PageComposer::pageSize(ReportOrientation orientation) {
  const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
  return orientation == ReportOrientation::Landscape ? a4.transposed() : a4;
}

PageComposer::PageComposer(const CompiledLayout& layout, const PageContext& context, PageTarget& target)
    : layout_(layout), context_(context), target_(target), page_size_(pageSize(layout.definition().layout.orientation)) {
  left_ = kMargin;
  right_ = page_size_.width() - kMargin;
  // These terms repeat the steps of drawPageHeader(), which stops kGap above this position; a
  // change to one needs the same change in the other. Five filters take 3 lines, so the body
  // starts at 28 + 22 + 30 + 4 + 14 + 4 = 102.
  bodyTop_ = kMargin + kTitle + filterLines(layout_) * kFilterLine + kGap + kColumnHeader + kGap;
  bodyBottom_ = page_size_.height() - kMargin - kPageFooter;

  // Column widths are shares, not points. With widths 1 and 3 on upright A4, the 539 points
  // between the margins give the edges 28, 162.75 and 567. Without columns nothing is divided and
  // columnX_ holds the left margin alone.
  double weights = 0;
  for (const auto& c : layout_.columns()) weights += c.def->width;
  double x = left_;
  columnX_.push_back(x);
  for (const auto& c : layout_.columns()) {
    x += (right_ - left_) * c.def->width / weights;
    columnX_.push_back(x);
  }
}

PageComposer::~PageComposer() = default;

// The rest of a page that was open in the state goes to a null canvas while at_.y still advances,
// so the next break falls where it did before. The openPage() after it numbers its page at_.page +
// 1.
void PageComposer::restore(const State& state) {
  at_ = state;
  canvas_.reset();
  if (at_.pageOpen) canvas_ = std::make_unique<NullCanvas>();
}

// Makes room for a band and guarantees an open page, so canvas_ may be used only after it. On
// upright A4 the body ends at 798: a detail row at 787.5 still fits, one at 788 goes to the next
// page.
void PageComposer::ensure(double height) {
  if (!at_.pageOpen) openPage();
  // The second test keeps a band taller than the body from leaving an empty page behind: at the
  // top of a fresh page it is drawn where it stands.
  if (at_.y + height > bodyBottom_ && at_.y > bodyTop_) {
    closePage();
    openPage();
  }
}

void PageComposer::openPage() {
  ++at_.page;
  canvas_ = target_.beginPage();
  at_.pageOpen = true;
  // Set before the continued groups, which move at_.y down as they are drawn; resetting it after
  // them would put the next band on top of them.
  at_.y = bodyTop_;
  drawPageHeader();
  drawContinuedGroups();
}

// A page that starts inside groups names them again, so it reads on its own.
void PageComposer::drawContinuedGroups() {
  for (qsizetype level = 0; level < at_.openGroups.size(); ++level) {
    if (at_.openGroups[level].isEmpty()) continue;
    drawGroupBand(static_cast<int>(level), at_.openGroups[level] + QStringLiteral(" (continuação)"));
  }
}

void PageComposer::closePage() {
  drawPageFooter();
  canvas_.reset();
  target_.endPage();
  at_.pageOpen = false;
}

void PageComposer::finish() {
  if (!at_.pageOpen) openPage();
  closePage();
}

void PageComposer::drawPageHeader() {
  PageCanvas& c = *canvas_;
  if (!c.drawing()) return;
  double y = kMargin;
  c.text(QRectF(left_, y, right_ - left_ - 80, kTitle), Qt::AlignLeft, context_.heading.title, PageCanvas::Font::Title);
  c.text(QRectF(right_ - 80, y, 80, kTitle), Qt::AlignRight, context_.heading.reportCode, PageCanvas::Font::Small);
  y += kTitle;

  const double half = (right_ - left_) / 2;
  // Two filters share a line: index 0 and 1 take the first, index 2 starts the second. The space
  // comes from the definition's filter count, so the heading must not hold more than that.
  for (qsizetype i = 0; i < context_.heading.filters.size(); ++i) {
    const double x = left_ + (i % 2) * half;
    const double rowY = y + static_cast<double>(i / 2) * kFilterLine;
    c.labelled(QRectF(x, rowY, half - kPad, kFilterLine), context_.heading.filters[i].first + QStringLiteral(": "),
               PageCanvas::Font::SmallBold, context_.heading.filters[i].second, PageCanvas::Font::Small, half / 2);
  }
  y += filterLines(layout_) * kFilterLine + kGap;

  c.line({left_, y}, {right_, y}, 0.8, kRule);
  for (size_t i = 0; i < layout_.columns().size(); ++i) {
    const ReportColumn& col = *layout_.columns()[i].def;
    c.text(QRectF(columnLeft(i) + kPad, y, columnRight(i) - columnLeft(i) - 2 * kPad, kColumnHeader), alignOf(col), col.caption,
           PageCanvas::Font::Bold);
  }
  y += kColumnHeader;
  c.line({left_, y}, {right_, y}, 0.5, kRule);
}

void PageComposer::drawPageFooter() {
  PageCanvas& c = *canvas_;
  if (!c.drawing()) return;
  const double y = page_size_.height() - kMargin - kPageFooter;
  c.line({left_, y + 3}, {right_, y + 3}, 0.5, kRule);
  c.text(QRectF(left_, y + 4, (right_ - left_) / 2, kPageFooter - 4), Qt::AlignLeft, context_.heading.issued,
         PageCanvas::Font::Small);
  const QString pages = context_.totalPages > 0 ? QStringLiteral("Página %1 de %2").arg(at_.page).arg(context_.totalPages)
                                                : QStringLiteral("Página %1").arg(at_.page);
  c.text(QRectF(left_ + (right_ - left_) / 2, y + 4, (right_ - left_) / 2, kPageFooter - 4), Qt::AlignRight, pages,
         PageCanvas::Font::Small);
}

void PageComposer::groupHeader(int level, const Row& firstRow) {
  const CompiledGroup& group = layout_.groups()[static_cast<size_t>(level)];
  if (group.header.isEmpty()) return;
  // A header never stays alone at the foot of a page.
  ensure(kGroupHeader + kDetail);
  const QString text = group.header.render(firstRow, layout_);
  keepLine(QRectF(left_, at_.y, right_ - left_, kGroupHeader), group, firstRow);
  drawGroupBand(level, text);
  if (at_.openGroups.size() <= level) at_.openGroups.resize(level + 1);
  // Recorded only now: had it been set before ensure(), a page opened there would name this group
  // as continued and then draw its header again.
  at_.openGroups[level] = text;
}

// Moves at_.y without asking ensure(): the caller has made the room or has just opened the page.
void PageComposer::drawGroupBand(int level, const QString& text) {
  PageCanvas& c = *canvas_;
  const double indent = level * kIndent;
  if (level == 0) c.fill(QRectF(left_, at_.y + 1, right_ - left_, kGroupHeader - 2), kGroupShade);
  c.text(QRectF(left_ + indent + kPad, at_.y, right_ - left_ - indent - 2 * kPad, kGroupHeader), Qt::AlignLeft, text,
         level == 0 ? PageCanvas::Font::Group : PageCanvas::Font::Bold);
  at_.y += kGroupHeader;
}

ReportLine PageComposer::lineOf(const QString& band, const Row& row, const std::vector<int>& fields) const {
  ReportLine line{band, {}};
  const QStringList& names = layout_.schema().names();
  for (int field : fields) {
    const Cell& cell = row[static_cast<size_t>(field)];
    QString text;
    switch (cell.kind) {
      case Cell::Kind::Null: break;
      case Cell::Kind::Text: text = cell.text; break;
      // Fifteen significant digits hide binary rounding: 0.1 + 0.2 gives 0.3.
      case Cell::Kind::Number: text = QString::number(cell.number, 'g', 15); break;
      case Cell::Kind::Date: text = CellFormat::cell(cell, ColumnFormat::Date, 0); break;
    }
    line.fields.insert(names.at(field), text);
  }
  return line;
}

void PageComposer::keepLine(const QRectF& box, const CompiledGroup& group, const Row& row) {
  if (!canvas_->keepsLines()) return;
  canvas_->lineBox(box, lineOf(group.def->name, row, group.keys));
}

void PageComposer::detail(const Row& row) {
  ensure(kDetail);
  // Taken after ensure(), which may have replaced canvas_; an earlier reference would point to a
  // destroyed canvas.
  PageCanvas& c = *canvas_;
  if (c.keepsLines()) {
    std::vector<int> every(static_cast<size_t>(layout_.schema().size()));
    std::iota(every.begin(), every.end(), 0);
    c.lineBox(QRectF(left_, at_.y, right_ - left_, kDetail), lineOf(QStringLiteral("Detail"), row, every));
  }
  if (c.drawing()) {
    const auto& columns = layout_.columns();
    for (size_t i = 0; i < columns.size(); ++i) {
      const ReportColumn& col = *columns[i].def;
      c.text(QRectF(columnLeft(i) + kPad, at_.y, columnRight(i) - columnLeft(i) - 2 * kPad, kDetail), alignOf(col),
             CellFormat::cell(row[static_cast<size_t>(columns[i].field)], col.format, col.decimals), PageCanvas::Font::Text);
    }
  }
  at_.y += kDetail;
}

void PageComposer::drawTotalsRow(double y, double height, double indent, const TotalsLine& line, PageCanvas::Font font) {
  PageCanvas& c = *canvas_;
  if (!c.drawing()) return;
  const auto& columns = layout_.columns();
  // Stays at columns.size() when the line shows no column. That index is still valid in columnX_,
  // which has one entry more than the columns, and the label then gets the full width.
  size_t firstTotal = columns.size();
  for (size_t i = 0; i < columns.size(); ++i)
    if (line.showsColumn(i)) {
      firstTotal = i;
      break;
    }
  // The label takes the width up to the first total, and at least the first column's.
  const double labelRight = std::max(columnX_[firstTotal], columnX_[std::min<size_t>(1, columns.size())]);
  c.text(QRectF(left_ + indent + kPad, y, labelRight - left_ - indent - 2 * kPad, height), Qt::AlignLeft, line.label, font);
  for (size_t i = firstTotal; i < columns.size(); ++i) {
    if (!line.showsColumn(i)) continue;
    const ReportColumn& col = *columns[i].def;
    // A count is a whole number whatever the column holds: over dates, or prices with 2 decimals,
    // it prints as a plain 12.
    const int decimals = col.total == ColumnTotal::Count ? 0 : col.decimals;
    const ColumnFormat format = col.total == ColumnTotal::Count ? ColumnFormat::Number : col.format;
    c.text(QRectF(columnLeft(i) + kPad, y, columnRight(i) - columnLeft(i) - 2 * kPad, height), Qt::AlignRight,
           CellFormat::cell(line.totals->totalOf(columns[i]), format, decimals), font);
  }
}

void PageComposer::drawTotalsLines(const std::vector<TotalsLine>& lines, double indent) {
  if (lines.empty()) return;
  // The lines are measured together so that they move to the next page as one block: a footer with
  // three breakdown lines asks for 4 + 13 + 3 × 10.5 = 48.5 points.
  double height = kGap;
  for (const TotalsLine& line : lines) height += heightOf(line);
  ensure(height);
  PageCanvas& c = *canvas_;
  for (const TotalsLine& line : lines) {
    switch (line.kind) {
      case TotalsLine::Kind::Footer:
        c.line({left_ + indent, at_.y + 1}, {right_, at_.y + 1}, 0.4, kRule);
        drawTotalsRow(at_.y + 1, kFooter, indent, line, PageCanvas::Font::Bold);
        break;
      case TotalsLine::Kind::Summary:
        c.line({left_, at_.y + 1}, {right_, at_.y + 1}, 0.6, kRule);
        c.line({left_, at_.y + 2.5}, {right_, at_.y + 2.5}, 0.6, kRule);
        drawTotalsRow(at_.y + 2, kSummary, indent, line, PageCanvas::Font::Group);
        break;
      case TotalsLine::Kind::Breakdown:
        drawTotalsRow(at_.y, kBreakdownLine, indent + kIndent, line, PageCanvas::Font::Text);
        break;
    }
    at_.y += heightOf(line);
  }
  at_.y += kGap;
}

double PageComposer::heightOf(const TotalsLine& line) {
  switch (line.kind) {
    case TotalsLine::Kind::Footer: return kFooter;
    case TotalsLine::Kind::Summary: return kSummary;
    case TotalsLine::Kind::Breakdown: return kBreakdownLine;
  }
  return 0;
}

void PageComposer::groupFooter(int level, const Row& lastRow, const Totals& totals) {
  // Noted first because drawTotalsLines() may break the page; top then belongs to the old page,
  // and the box starts at bodyTop_ instead.
  const int page = at_.page;
  const double top = at_.y;
  drawTotalsLines(TotalsLines::ofGroup(layout_, level, lastRow, totals), level * kIndent);
  // The footer's lines, from where they start on the page where they end.
  const double from = page == at_.page ? top : bodyTop_;
  keepLine(QRectF(left_, from, right_ - left_, at_.y - from), layout_.groups()[static_cast<size_t>(level)], lastRow);
  if (layout_.hasChart() && layout_.chartLevel() == level)
    drawChart(totals.points, layout_.chartTitle().render(lastRow, layout_), &lastRow);
  // Dropped last, so a page opened by the footer or the chart still names this group. Closing
  // level 1 leaves level 0 in the list; the test keeps a shorter list from growing.
  if (level < at_.openGroups.size()) at_.openGroups.resize(level);
}

void PageComposer::summary(const Totals& totals) {
  drawTotalsLines(TotalsLines::ofReport(layout_, totals), 0);
  if (layout_.hasChart() && layout_.chartLevel() < 0) {
    const Row none(static_cast<size_t>(layout_.schema().size()));
    drawChart(totals.points, layout_.chartTitle().render(none, layout_), nullptr);
  }
}

void PageComposer::drawChart(const std::vector<ChartPoint>& points, const QString& title, const Row* groupRow) {
  // Capped to what an empty body can hold. On landscape A4 the body ends at 551; with 28 filter
  // lines it starts at 352, leaving 551 - 352 - 4 = 195 instead of 200.
  const double height = std::min(kChart, bodyBottom_ - bodyTop_ - kGap);
  ensure(height + kGap);
  // A bar stands for its item's row: the group's keys and the item's first column.
  const auto barLine = [&](const ChartPoint& point) {
    std::vector<int> keys;
    if (groupRow) keys = layout_.groups()[static_cast<size_t>(layout_.chartLevel())].keys;
    ReportLine line =
        groupRow ? this->lineOf(QStringLiteral("Detail"), *groupRow, keys) : ReportLine{QStringLiteral("Detail"), {}, {}};
    if (!layout_.columns().empty()) line.fields.insert(layout_.schema().names().at(layout_.columns()[0].field), point.key);
    return line;
  };
  ParetoChart::draw(*canvas_, QRectF(left_, at_.y, right_ - left_, height), points, title, barLine);
  at_.y += height + kGap;
}
