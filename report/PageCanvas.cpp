#include "PageCanvas.h"

#include <QPaintDevice>
#include <QPainter>

QFont PageCanvas::fontOf(Font font) {
  // DejaVu Sans is on every machine that runs the host, so every output lays out the same.
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  // Latin text needs no shaping; without it no "fi" ligature turns up in a PDF's copied text.
  f.setStyleStrategy(QFont::PreferNoShaping);
  switch (font) {
    case Font::Title: f.setPointSizeF(13); f.setBold(true); break;
    case Font::Text: f.setPointSizeF(7.5); break;
    case Font::Bold: f.setPointSizeF(7.5); f.setBold(true); break;
    case Font::Small: f.setPointSizeF(7); break;
    case Font::SmallBold: f.setPointSizeF(7); f.setBold(true); break;
    case Font::Group: f.setPointSizeF(8.5); f.setBold(true); break;
    case Font::ChartTitle: f.setPointSizeF(9); f.setBold(true); break;
    case Font::Axis: f.setPointSizeF(6.5); break;
  }
  return f;
}

PageCanvas::PageCanvas(QPainter* painter) : painter_(painter) {
  if (painter_) scale_ = painter_->device()->logicalDpiY() / 72.0;
}

PageCanvas::Resolved& PageCanvas::use(Font font) {
  const int index = static_cast<int>(font);
  auto& slot = fonts_[static_cast<size_t>(index)];
  if (!slot) {
    const QFont f(fontOf(font), painter_->device());
    slot.emplace(Resolved{f, QFontMetricsF(f, painter_->device())});
  }
  if (current_ != index) {
    painter_->setFont(slot->font);
    current_ = index;
  }
  return *slot;
}

double PageCanvas::textWidth(const QString& text, Font font) {
  if (!painter_) return 0;
  return use(font).metrics.horizontalAdvance(text) / scale_;
}

void PageCanvas::text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) {
  if (!painter_ || text.isEmpty()) return;
  Resolved& r = use(font);
  const QRectF device = toDevice(box);
  QString shown = text;
  double width = r.metrics.horizontalAdvance(shown);
  if (width > device.width()) {
    shown = r.metrics.elidedText(text, Qt::ElideRight, device.width());
    width = r.metrics.horizontalAdvance(shown);
  }
  double x = device.left();
  if (align & Qt::AlignRight)
    x = device.right() - width;
  else if (align & Qt::AlignHCenter)
    x = device.left() + (device.width() - width) / 2;
  const double baseline = device.top() + (device.height() - r.metrics.ascent() - r.metrics.descent()) / 2 + r.metrics.ascent();
  if (painter_->pen().color() != color || painter_->pen().style() != Qt::SolidLine) painter_->setPen(color);
  painter_->drawText(QPointF(x, baseline), shown);
}

void PageCanvas::line(QPointF from, QPointF to, double widthPt, const QColor& color) {
  if (!painter_) return;
  const QPen previous = painter_->pen();
  painter_->setPen(QPen(color, toDevice(widthPt)));
  painter_->drawLine(toDevice(from), toDevice(to));
  painter_->setPen(previous);
}

void PageCanvas::fill(const QRectF& box, const QColor& color) {
  if (!painter_) return;
  painter_->fillRect(toDevice(box), color);
}
