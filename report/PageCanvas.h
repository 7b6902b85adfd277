#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <array>
#include <optional>
#include <variant>
#include <vector>

class QPainter;
class RecordedPage;

// Drawing in points (1/72 inch). A canvas paints on a device (the PDF writer, a printer, the
// preview's widget at its zoom), records into a page the preview keeps, or does nothing at all,
// which is how the pages are counted. Texts are fitted to their boxes where they are painted,
// so a recorded page replays as crisply on a printer as on the screen.
class PageCanvas {
 public:
  enum class Font { Title, Text, Bold, Small, SmallBold, Group, ChartTitle, Axis };

  // A null painter draws nothing. zoom enlarges everything, fonts included (the preview).
  explicit PageCanvas(QPainter* painter, double zoom = 1.0);
  explicit PageCanvas(RecordedPage* recording);

  bool drawing() const { return painter_ || recording_; }

  // One line of text in the box, vertically centred, elided on the right when it does not fit.
  void text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color = Qt::black);
  // "Label: value" in the box, the label in its font and at most maxLabelWidth wide.
  void labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                double maxLabelWidth);
  void line(QPointF from, QPointF to, double widthPt, const QColor& color);
  void fill(const QRectF& box, const QColor& color);
  void polyline(const QPolygonF& points, double widthPt, const QColor& color);

  static QFont fontOf(Font font);

 private:
  struct Resolved {
    QFont font;
    QFontMetricsF metrics;
  };
  Resolved& use(Font font);
  double toDevice(double points) const { return points * scale_; }
  QPointF toDevice(QPointF p) const { return p * scale_; }
  QRectF toDevice(const QRectF& r) const { return {r.topLeft() * scale_, r.size() * scale_}; }
  double widthOf(const QString& text, Font font);  // in points
  void setPen(const QColor& color, double widthPt);

  QPainter* painter_ = nullptr;
  RecordedPage* recording_ = nullptr;
  double scale_ = 1;  // device units per point
  double zoom_ = 1;
  std::array<std::optional<Resolved>, 8> fonts_;
  int currentFont_ = -1;
};

// A page as the drawing calls that made it, replayed on any canvas.
class RecordedPage {
 public:
  void replay(PageCanvas& canvas) const;

 private:
  friend class PageCanvas;
  struct Text {
    QRectF box;
    Qt::Alignment align;
    QString text;
    PageCanvas::Font font;
    QColor color;
  };
  struct Labelled {
    QRectF box;
    QString label;
    PageCanvas::Font labelFont;
    QString value;
    PageCanvas::Font valueFont;
    double maxLabelWidth;
  };
  struct Line {
    QPointF from, to;
    double width;
    QColor color;
  };
  struct Fill {
    QRectF box;
    QColor color;
  };
  struct Polyline {
    QPolygonF points;
    double width;
    QColor color;
  };
  std::vector<std::variant<Text, Labelled, Line, Fill, Polyline>> ops_;
};
