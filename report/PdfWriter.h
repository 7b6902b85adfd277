#pragma once

#include "PageCanvas.h"
#include "PdfFont.h"

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>
#include <QSizeF>
#include <QString>

#include <array>
#include <memory>
#include <vector>

// A PDF 1.4 file written as the pages come: each page's content goes out, compressed, as soon as
// the page ends, so a report of any length needs only the memory of one page and the place in the
// file of each object it wrote (for the cross-reference table at the end: 20 bytes a page). The fonts (subsets
// of the report's two faces) and the page tree follow at the end. Text is text (copyable), and
// lines, fills and charts are vector paths.
class PdfWriter {
 public:
  PdfWriter(QIODevice& out, const QString& title, const QDateTime& created);  // throws ReportError
  ~PdfWriter();

  // The canvas of a new page; the page is written when endPage() is called.
  std::unique_ptr<PageCanvas> beginPage(const QSizeF& sizePt);
  void endPage();
  void finish();  // throws ReportError when the device failed
  int pageCount() const { return static_cast<int>(pages_.size()); }

 private:
  friend class PdfPageCanvas;
  enum class Face { Regular, Bold };
  PdfFont& font(Face face);

  int reserve();
  void beginObject(int number);
  void write(const QByteArray& bytes);
  void writePiece(QByteArray& piece);  // writes and empties it
  void writeStream(int number, const QByteArray& dictionary, const QByteArray& data);
  void writeFont(Face face, int number);

  QIODevice& out_;
  QString title_;
  QDateTime created_;
  qint64 offset_ = 0;
  std::vector<qint64> offsets_;  // by object number - 1
  std::vector<int> pages_;
  int pagesObject_ = 0;
  int resourcesObject_ = 0;
  std::array<int, 2> fontObjects_{};
  std::array<std::unique_ptr<PdfFont>, 2> fonts_;
  QByteArray page_;
  QSizeF pageSize_;
  bool open_ = false;
};

// Draws on a page of the PDF writer.
class PdfPageCanvas final : public PageCanvas {
 public:
  PdfPageCanvas(PdfWriter& writer, QByteArray& content, double pageHeight);

  void text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) override;
  void labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                double maxLabelWidth) override;
  void line(QPointF from, QPointF to, double widthPt, const QColor& color) override;
  void fill(const QRectF& box, const QColor& color) override;
  void polyline(const QPolygonF& points, double widthPt, const QColor& color) override;
  using PageCanvas::text;

 private:
  struct FaceAndSize {
    PdfWriter::Face face;
    double size;
  };
  static FaceAndSize faceOf(Font font);
  void number(double v);
  void point(QPointF p);
  void fillColour(const QColor& c);
  void strokeColour(const QColor& c);
  void lineWidth(double w);

  PdfWriter& writer_;
  QByteArray& out_;
  double height_;
  QByteArray glyphs_;  // the current text's glyphs, kept to reuse its buffer
  QColor fill_ = Qt::black;
  QColor stroke_ = Qt::black;
  double width_ = 1;
};
