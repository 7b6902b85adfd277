#include "BandPaintedGroupBox.h"

#include <QPaintEvent>
#include <QStyleOptionGroupBox>
#include <QStylePainter>

#include <algorithm>

namespace {
// In device rows: the raster engine keeps a fill of fewer than 96 rows on the calling thread.
constexpr int kBandDeviceRows = 64;
}  // namespace

BandPaintedGroupBox::BandPaintedGroupBox(QWidget* parent) : QGroupBox(parent) {}

void BandPaintedGroupBox::paintEvent(QPaintEvent* event) {
  const int bandRows = std::max(1, static_cast<int>(kBandDeviceRows / devicePixelRatio()));
  const QRect dirty = event->rect();
  if (dirty.height() <= bandRows) {
    QGroupBox::paintEvent(event);
    return;
  }
  QStyleOptionGroupBox option;
  initStyleOption(&option);
  QStylePainter painter(this);
  for (int top = dirty.top(); top <= dirty.bottom(); top += bandRows) {
    painter.setClipRect(QRect(dirty.left(), top, dirty.width(), std::min(bandRows, dirty.bottom() + 1 - top)));
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
  }
}
