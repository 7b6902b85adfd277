#pragma once

#include "PageCanvas.h"
#include "Totals.h"

#include <QRectF>
#include <QString>

#include <vector>

// The Pareto chart of the ABC curve: a bar per item in the order given, the cumulative share of
// the total as a line on a 0–100 % axis, and a shaded band behind each run of items of one class.
// Everything is drawn as paths and text, so it stays vector in a PDF.
namespace ParetoChart {
// More items than this are drawn as this many bars, each the sum of consecutive items.
constexpr size_t kMaxBars = 400;

void draw(PageCanvas& canvas, const QRectF& box, const std::vector<ChartPoint>& points, const QString& title);
}
