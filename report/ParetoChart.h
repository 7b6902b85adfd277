#pragma once

#include "PageCanvas.h"
#include "Totals.h"

#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

// The Pareto chart of the ABC curve: a bar per item in the order given, the cumulative share of
// the total as a line on a 0–100 % axis, and a shaded band behind each run of items of one class.
// Everything is drawn as paths and text, so it stays vector in a PDF.
namespace ParetoChart {
// More items than this are drawn as this many bars, each the sum of consecutive items.
constexpr size_t kMaxBars = 400;

// lineOf gives the line behind an item (its bar opens it in the preview); without it the bars are
// only drawn.
void draw(PageCanvas& canvas, const QRectF& box, const std::vector<ChartPoint>& points, const QString& title,
          const std::function<ReportLine(const ChartPoint& point)>& lineOf = {});

// What the tooltip of an item's bar says: the item, its value, the cumulative share up to it and
// its class.
QString describe(const ChartPoint& point, double cumulativeShare);
}  // namespace ParetoChart
