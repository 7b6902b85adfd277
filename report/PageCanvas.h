#pragma once

#include "ReportRunner.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPolygonF>
#include <QRectF>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

class QPainter;

// What the band renderer draws on, in points (1/72 inch) from the page's top left corner. One
// interface, four surfaces: nothing at all (counting the pages), a QPainter (printer, preview),
// a recording the preview keeps, and a PDF page. Texts are fitted to their boxes by the surface
// that draws them, with its own font metrics.
class PageCanvas {
 public:
  enum class Font { Title, Text, Bold, Small, SmallBold, Group, ChartTitle, Axis };
  static constexpr int kFontCount = 8;

  virtual ~PageCanvas() = default;

  virtual bool drawing() const { return true; }
  // One line of text in the box, vertically centred, elided on the right when it does not fit.
  virtual void text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) = 0;
  // "Label: value" in the box, the label at most maxLabelWidth wide.
  virtual void labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                        double maxLabelWidth) = 0;
  virtual void line(QPointF from, QPointF to, double widthPt, const QColor& color) = 0;
  virtual void fill(const QRectF& box, const QColor& color) = 0;
  virtual void polyline(const QPolygonF& points, double widthPt, const QColor& color) = 0;
  // The box of a line that stands for something the preview can open; only a recording keeps it.
  virtual bool keepsLines() const { return false; }
  virtual void lineBox(const QRectF&, const ReportLine&) {}

  void text(const QRectF& box, Qt::Alignment align, const QString& s, Font font) { text(box, align, s, font, Qt::black); }

  // DejaVu Sans at the role's size: on every machine that runs the host, so every output lays
  // out the same.
  static QFont fontOf(Font font);
};

// Draws nothing: the pages are being counted.
class NullCanvas final : public PageCanvas {
 public:
  bool drawing() const override { return false; }
  void text(const QRectF&, Qt::Alignment, const QString&, Font, const QColor&) override {}
  void labelled(const QRectF&, const QString&, Font, const QString&, Font, double) override {}
  void line(QPointF, QPointF, double, const QColor&) override {}
  void fill(const QRectF&, const QColor&) override {}
  void polyline(const QPolygonF&, double, const QColor&) override {}
};

// Paints with a QPainter on its device; zoom enlarges everything, fonts included (the preview).
class PainterCanvas final : public PageCanvas {
 public:
  explicit PainterCanvas(QPainter& painter, double zoom = 1.0);

  void text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) override;
  void labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                double maxLabelWidth) override;
  void line(QPointF from, QPointF to, double widthPt, const QColor& color) override;
  void fill(const QRectF& box, const QColor& color) override;
  void polyline(const QPolygonF& points, double widthPt, const QColor& color) override;
  using PageCanvas::text;

 private:
  struct Resolved {
    QFont font;
    QFontMetricsF metrics;
  };
  Resolved& use(Font font);
  QPointF toDevice(QPointF p) const { return p * scale_; }
  QRectF toDevice(const QRectF& r) const { return {r.topLeft() * scale_, r.size() * scale_}; }
  void setPen(const QColor& color, double widthPt);

  QPainter& painter_;
  double zoom_;
  double scale_;  // device units per point
  std::array<std::optional<Resolved>, kFontCount> fonts_;
  int currentFont_ = -1;
};

// A page as the drawing calls that made it, replayed on any canvas (the page the preview shows).
class RecordedPage {
 public:
  void replay(PageCanvas& canvas) const;
  // Every text on the page with its box, in drawing order ("Label: value" as one text).
  void forEachText(const std::function<void(const QRectF& box, const QString& text)>& visit) const;
  // The line whose box holds the point (in points on the page), if any.
  const ReportLine* lineAt(QPointF point) const;
  const std::vector<std::pair<QRectF, ReportLine>>& lines() const { return lines_; }

 private:
  friend class RecordingCanvas;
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
  std::vector<std::pair<QRectF, ReportLine>> lines_;
};

class RecordingCanvas final : public PageCanvas {
 public:
  explicit RecordingCanvas(RecordedPage& page) : page_(page) {}

  void text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) override;
  void labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                double maxLabelWidth) override;
  void line(QPointF from, QPointF to, double widthPt, const QColor& color) override;
  void fill(const QRectF& box, const QColor& color) override;
  void polyline(const QPolygonF& points, double widthPt, const QColor& color) override;
  bool keepsLines() const override { return true; }
  void lineBox(const QRectF& box, const ReportLine& line) override { page_.lines_.emplace_back(box, line); }
  using PageCanvas::text;

 private:
  RecordedPage& page_;
};
