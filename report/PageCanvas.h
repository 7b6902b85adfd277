#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>

class QPainter;

// Drawing in points (1/72 inch) on any paint device: the PDF writer, a printer, a picture of the
// preview. Without a painter every call does nothing, which is how the pages are counted.
class PageCanvas {
 public:
  enum class Font { Title, Text, Bold, Small, SmallBold, Group, ChartTitle, Axis };

  explicit PageCanvas(QPainter* painter);

  bool drawing() const { return painter_ != nullptr; }
  QPainter* painter() const { return painter_; }
  double toDevice(double points) const { return points * scale_; }
  QPointF toDevice(QPointF p) const { return p * scale_; }
  QRectF toDevice(const QRectF& r) const { return {r.topLeft() * scale_, r.size() * scale_}; }

  // One line of text in the box, vertically centred, elided on the right when it does not fit.
  void text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color = Qt::black);
  double textWidth(const QString& text, Font font);  // in points
  void line(QPointF from, QPointF to, double widthPt = 0.5, const QColor& color = Qt::black);
  void fill(const QRectF& box, const QColor& color);

  static QFont fontOf(Font font);

 private:
  struct Resolved {
    QFont font;
    QFontMetricsF metrics;
  };
  Resolved& use(Font font);

  QPainter* painter_;
  double scale_ = 1;
  std::array<std::optional<Resolved>, 8> fonts_;
  int current_ = -1;
};
