/*
 * Draws or records page content given in points. PainterCanvas scales each call to its device and
 * fits text with that device's font metrics, while RecordingCanvas stores the calls unchanged in a
 * RecordedPage, whose replay sends them to another canvas in the same order. A recording therefore
 * holds no device sizes and can be shown at another zoom.
 */
#include "PageCanvas.h"

#include <QPaintDevice>
#include <QPainter>

QFont PageCanvas::fontOf(Font font) {
  QFont f(QStringLiteral("DejaVu Sans"));
  f.setStyleHint(QFont::SansSerif);
  // Latin text needs no shaping; without it no "fi" ligature turns up in a PDF's copied text.
  f.setStyleStrategy(QFont::PreferNoShaping);
  switch (font) {
    case Font::Title:
      f.setPointSizeF(13);
      f.setBold(true);
      break;
    case Font::Text: f.setPointSizeF(7.5); break;
    case Font::Bold:
      f.setPointSizeF(7.5);
      f.setBold(true);
      break;
    case Font::Small: f.setPointSizeF(7); break;
    case Font::SmallBold:
      f.setPointSizeF(7);
      f.setBold(true);
      break;
    case Font::Group:
      f.setPointSizeF(8.5);
      f.setBold(true);
      break;
    case Font::ChartTitle:
      f.setPointSizeF(9);
      f.setBold(true);
      break;
    case Font::Axis: f.setPointSizeF(6.5); break;
  }
  return f;
}

// At 96 dpi and zoom 1.5 scale_ is 2, so a 72 point box is 144 units wide. The painter must
// already have its device.
PainterCanvas::PainterCanvas(QPainter& painter, double zoom)
    : painter_(painter), zoom_(zoom), scale_(painter.device()->logicalDpiY() / 72.0 * zoom) {}

// Each role is resolved once per canvas, and the painter's font is set only when the role changes,
// so nothing else may set a font on this painter while the canvas is in use.
PainterCanvas::Resolved& PainterCanvas::use(Font font) {
  const int index = static_cast<int>(font);
  auto& slot = fonts_[static_cast<size_t>(index)];
  if (!slot) {
    QFont f = fontOf(font);
    // Only the zoom is applied, as a point size already follows the device's resolution; using
    // scale_ would count that twice.
    f.setPointSizeF(f.pointSizeF() * zoom_);
    const QFont resolved(f, painter_.device());
    slot.emplace(Resolved{resolved, QFontMetricsF(resolved, painter_.device())});
  }
  if (currentFont_ != index) {
    painter_.setFont(slot->font);
    currentFont_ = index;
  }
  return *slot;
}

void PainterCanvas::setPen(const QColor& color, double widthPt) {
  // Compares with the painter's current pen, so a change made by text is noticed too.
  const QPen& pen = painter_.pen();
  const double width = widthPt * scale_;
  if (pen.color() != color || pen.style() != Qt::SolidLine || pen.widthF() != width) painter_.setPen(QPen(color, width));
}

void PainterCanvas::text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) {
  if (text.isEmpty()) return;
  Resolved& r = use(font);
  const QRectF device = toDevice(box);
  QString shown = text;
  double width = r.metrics.horizontalAdvance(shown);
  // The width is measured again after eliding, or right-aligned and centred text would be placed
  // by the longer original.
  if (width > device.width()) {
    shown = r.metrics.elidedText(text, Qt::ElideRight, device.width());
    width = r.metrics.horizontalAdvance(shown);
  }
  double x = device.left();
  if (align & Qt::AlignRight)
    x = device.right() - width;
  else if (align & Qt::AlignHCenter)
    x = device.left() + (device.width() - width) / 2;
  // Centres ascent plus descent in the box: height 20, ascent 9 and descent 3 put the baseline 13
  // below the top.
  const double baseline = device.top() + (device.height() - r.metrics.ascent() - r.metrics.descent()) / 2 + r.metrics.ascent();
  if (painter_.pen().color() != color || painter_.pen().style() != Qt::SolidLine) painter_.setPen(color);
  painter_.drawText(QPointF(x, baseline), shown);
}

void PainterCanvas::labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                             double maxLabelWidth) {
  // Metrics are in device units while text takes points: 60 units at scale 2 make 30 points.
  const double labelWidth = std::min(use(labelFont).metrics.horizontalAdvance(label) / scale_, maxLabelWidth);
  text(QRectF(box.left(), box.top(), labelWidth, box.height()), Qt::AlignLeft, label, labelFont);
  text(QRectF(box.left() + labelWidth, box.top(), box.width() - labelWidth, box.height()), Qt::AlignLeft, value, valueFont);
}

void PainterCanvas::line(QPointF from, QPointF to, double widthPt, const QColor& color) {
  setPen(color, widthPt);
  painter_.drawLine(toDevice(from), toDevice(to));
}

void PainterCanvas::fill(const QRectF& box, const QColor& color) { painter_.fillRect(toDevice(box), color); }

void PainterCanvas::polyline(const QPolygonF& points, double widthPt, const QColor& color) {
  QPolygonF device;
  device.reserve(points.size());
  for (const QPointF& p : points) device << toDevice(p);
  setPen(color, widthPt);
  painter_.drawPolyline(device);
}

void RecordingCanvas::text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) {
  if (!text.isEmpty()) page_.ops_.emplace_back(RecordedPage::Text{box, align, text, font, color});
}

void RecordingCanvas::labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                               double maxLabelWidth) {
  // Kept as one call rather than two texts, because the label's width depends on the metrics of
  // the canvas it is replayed on.
  page_.ops_.emplace_back(RecordedPage::Labelled{box, label, labelFont, value, valueFont, maxLabelWidth});
}

void RecordingCanvas::line(QPointF from, QPointF to, double widthPt, const QColor& color) {
  page_.ops_.emplace_back(RecordedPage::Line{from, to, widthPt, color});
}

void RecordingCanvas::fill(const QRectF& box, const QColor& color) { page_.ops_.emplace_back(RecordedPage::Fill{box, color}); }

void RecordingCanvas::polyline(const QPolygonF& points, double widthPt, const QColor& color) {
  page_.ops_.emplace_back(RecordedPage::Polyline{points, widthPt, color});
}

// Order matters, since later calls paint over earlier ones. The line boxes are not passed on.
void RecordedPage::replay(PageCanvas& canvas) const {
  for (const auto& op : ops_) {
    std::visit(
        [&canvas](const auto& o) {
          using T = std::decay_t<decltype(o)>;
          if constexpr (std::is_same_v<T, Text>)
            canvas.text(o.box, o.align, o.text, o.font, o.color);
          else if constexpr (std::is_same_v<T, Labelled>)
            canvas.labelled(o.box, o.label, o.labelFont, o.value, o.valueFont, o.maxLabelWidth);
          else if constexpr (std::is_same_v<T, Line>)
            canvas.line(o.from, o.to, o.width, o.color);
          else if constexpr (std::is_same_v<T, Fill>)
            canvas.fill(o.box, o.color);
          else
            canvas.polyline(o.points, o.width, o.color);
        },
        op);
  }
}

// Where boxes overlap the first recorded one wins. The pointer goes into lines_, so it holds only
// until the page records another line or is destroyed.
const ReportLine* RecordedPage::lineAt(QPointF point) const {
  for (const auto& [box, line] : lines_)
    if (box.contains(point)) return &line;
  return nullptr;
}

// Gives the full text, not an elided form, and the box set aside for it, not the area the letters
// cover.
void RecordedPage::forEachText(const std::function<void(const QRectF& box, const QString& text)>& visit) const {
  for (const auto& op : ops_) {
    if (const auto* t = std::get_if<Text>(&op))
      visit(t->box, t->text);
    else if (const auto* l = std::get_if<Labelled>(&op))
      visit(l->box, l->label + l->value);
  }
}
