/*
 * Draws bars for the values and a curve of their running share over coloured bands, one for each
 * run of a class. draw() first limits the bars with bucketed(), then fixes the scales and the slot
 * width that the later steps share. Those steps paint from the bands up to the axes, since later
 * drawing covers earlier. Nothing is sorted here: the points must come in display order, with
 * equal classes side by side.
 */
#include "ParetoChart.h"

#include "BrazilianNumber.h"

#include <algorithm>
#include <cmath>

namespace {

QColor bandColour(const QString& category) {
  if (category.endsWith(u'A')) return QColor(0xdf, 0xf0, 0xd8);
  if (category.endsWith(u'B')) return QColor(0xfc, 0xf3, 0xcf);
  if (category.endsWith(u'C')) return QColor(0xf6, 0xdd, 0xdd);
  return QColor(0xec, 0xec, 0xec);
}

const QColor kBar(0x3f, 0x6f, 0xa8);
const QColor kLine(0xb0, 0x30, 0x20);
const QColor kGrid(0xc8, 0xc8, 0xc8);
const QColor kCut(0x40, 0x40, 0x40);

// Each bar sums a run of neighbouring points and takes the first class found among them; its label
// and key stay unset. Ten points in 4 bars would give runs of 3, 2, 3 and 2.
std::vector<ChartPoint> bucketed(const std::vector<ChartPoint>& points) {
  if (points.size() <= ParetoChart::kMaxBars) return points;
  std::vector<ChartPoint> bars(ParetoChart::kMaxBars);
  for (size_t i = 0; i < points.size(); ++i) {
    const size_t bar = i * ParetoChart::kMaxBars / points.size();
    if (bars[bar].category.isEmpty()) bars[bar].category = points[i].category;
    bars[bar].value += points[i].value;
  }
  return bars;
}

// A step of 1, 2 or 5 times a power of ten that splits the span into about `ticks` parts.
double niceStep(double span, int ticks) {
  // The span must be above zero for the logarithm. A span of 93 in 5 parts gives 18.6, a power of
  // 10, and so a step of 20.
  const double raw = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (raw <= m * power) return m * power;
  return 10 * power;
}

}  // namespace

QString ParetoChart::describe(const ChartPoint& point, double cumulativeShare) {
  // The arguments are replaced in one pass, so a label containing %2 stays as it is.
  return QStringLiteral("%1\nValor: %2\nAcumulado: %3%\nClasse: %4")
      .arg(point.label, BrazilianNumber::fixed(point.value, 2), BrazilianNumber::fixed(cumulativeShare * 100, 2), point.category);
}

void ParetoChart::draw(PageCanvas& canvas, const QRectF& box, const std::vector<ChartPoint>& points, const QString& title,
                       const std::function<ReportLine(const ChartPoint& point)>& lineOf) {
  if (!canvas.drawing()) return;
  const std::vector<ChartPoint> bars = bucketed(points);

  canvas.text(QRectF(box.left(), box.top(), box.width(), 14), Qt::AlignLeft, title, PageCanvas::Font::ChartTitle);
  // Leaves room for the title and class names above, value labels on the left, share labels on the
  // right and the legend below; a box 200 high leaves a plot of 154.
  const QRectF plot(box.left() + 54, box.top() + 30, box.width() - 54 - 40, box.height() - 30 - 16);

  double low = 0, high = 0, total = 0;
  for (const auto& b : bars) {
    low = std::min(low, b.value);
    high = std::max(high, b.value);
    total += b.value;
  }
  // With no bars or only zeros the range would be empty and yOf would divide by zero.
  if (high == low) high = low + 1;
  const double step = niceStep(high - low, 5);
  low = std::floor(low / step) * step;
  high = std::ceil(high / step) * step;
  const auto yOf = [&](double v) { return plot.bottom() - (v - low) / (high - low) * plot.height(); };
  // Negative values can lift the running share above 1: 80, 40 and -20 give 0.8, 1.2 and 1. The
  // clamp keeps the curve inside the plot.
  const auto yOfShare = [&](double share) { return plot.bottom() - std::clamp(share, 0.0, 1.0) * plot.height(); };
  const double slot = bars.empty() ? plot.width() : plot.width() / static_cast<double>(bars.size());

  // Class bands, with the class written at the top of each.
  size_t runStart = 0;
  // Goes one step past the last bar to close the final run; with no bars the body is never
  // entered.
  for (size_t i = 1; i <= bars.size(); ++i) {
    if (i < bars.size() && bars[i].category == bars[runStart].category) continue;
    const QRectF band(plot.left() + runStart * slot, plot.top(), (i - runStart) * slot, plot.height());
    canvas.fill(band, bandColour(bars[runStart].category));
    canvas.text(QRectF(band.left(), plot.top() - 11, band.width(), 10), Qt::AlignHCenter, bars[runStart].category,
                PageCanvas::Font::SmallBold);
    runStart = i;
  }

  // Grid and the value axis on the left.
  const int decimals = step < 1 ? 2 : 0;
  // Half a step of slack keeps rounding in the repeated sum from losing the top line.
  for (double v = low; v <= high + step / 2; v += step) {
    const double y = yOf(v);
    canvas.line({plot.left(), y}, {plot.right(), y}, 0.25, kGrid);
    canvas.text(QRectF(box.left(), y - 5, 50, 10), Qt::AlignRight, BrazilianNumber::fixed(v, decimals), PageCanvas::Font::Axis);
  }
  // The share axis on the right.
  for (int share = 0; share <= 100; share += 20)
    canvas.text(QRectF(plot.right() + 3, yOfShare(share / 100.0) - 5, 36, 10), Qt::AlignLeft, QStringLiteral("%1%").arg(share),
                PageCanvas::Font::Axis, kLine);

  const double gap = slot > 3 ? slot * 0.15 : 0;
  for (size_t i = 0; i < bars.size(); ++i) {
    // Zero is one end of each bar, so a negative value hangs below the zero line and the height
    // never turns negative.
    const double top = yOf(std::max(bars[i].value, 0.0));
    const double bottom = yOf(std::min(bars[i].value, 0.0));
    canvas.fill(QRectF(plot.left() + i * slot + gap / 2, top, slot - gap, bottom - top), kBar);
  }

  std::vector<double> shares(bars.size(), 0.0);  // cumulative, after each bar
  // With a total of zero or less the shares would mean nothing, so the curve is left out and they
  // stay at 0.
  if (total > 0 && !bars.empty()) {
    QPolygonF cumulative;
    double running = 0;
    cumulative << QPointF(plot.left(), plot.bottom());
    for (size_t i = 0; i < bars.size(); ++i) {
      running += bars[i].value;
      shares[i] = running / total;
      cumulative << QPointF(plot.left() + (i + 1) * slot, yOfShare(shares[i]));
    }
    canvas.polyline(cumulative, 1.2, kLine);
  }

  // The cuts between classes: a line where one class ends, with the cumulative share there.
  for (size_t i = 1; i < bars.size(); ++i) {
    if (bars[i].category == bars[i - 1].category) continue;
    const double x = plot.left() + i * slot;
    canvas.line({x, plot.top()}, {x, plot.bottom()}, 0.8, kCut);
    const QString cut =
        QStringLiteral("%1|%2 %3%").arg(bars[i - 1].category, bars[i].category, BrazilianNumber::fixed(shares[i - 1] * 100, 1));
    canvas.text(QRectF(x - 40, plot.top() + 2, 80, 10), Qt::AlignHCenter, cut, PageCanvas::Font::Axis, kCut);
  }

  // Each item's bar opens the item; summed bars (too many items to draw) open nothing.
  if (lineOf && canvas.keepsLines() && bars.size() == points.size())
    for (size_t i = 0; i < bars.size(); ++i) {
      ReportLine line = lineOf(bars[i]);
      line.description = describe(bars[i], shares[i]);
      // The box covers the full slot and plot height, so a tiny bar is as easy to hit as a tall
      // one.
      canvas.lineBox(QRectF(plot.left() + i * slot, plot.top(), slot, plot.height()), line);
    }

  canvas.line(plot.bottomLeft(), plot.bottomRight(), 0.6, Qt::black);
  canvas.line(plot.topLeft(), plot.bottomLeft(), 0.6, Qt::black);
  canvas.line(plot.topRight(), plot.bottomRight(), 0.6, kLine);

  // Legend, under the plot.
  const double ly = plot.bottom() + 5;
  canvas.fill(QRectF(plot.left(), ly + 2, 10, 6), kBar);
  canvas.text(QRectF(plot.left() + 13, ly, 60, 10), Qt::AlignLeft, QStringLiteral("Valor"), PageCanvas::Font::Axis);
  canvas.line({plot.left() + 75, ly + 5}, {plot.left() + 87, ly + 5}, 1.2, kLine);
  canvas.text(QRectF(plot.left() + 90, ly, 80, 10), Qt::AlignLeft, QStringLiteral("% acumulado"), PageCanvas::Font::Axis);
}
