#pragma once

#include <QByteArray>
#include <QFont>
#include <QRawFont>
#include <QString>

#include <map>
#include <vector>

// One face of the report's font for the PDF writer: glyphs and advances of texts (from Qt's
// reading of the font file), the glyphs used so far, and what the PDF embeds at the end: a
// TrueType subset with only those glyphs' outlines, their widths and a ToUnicode map, so text
// copied from the PDF is the text that was drawn.
class PdfFont {
 public:
  explicit PdfFont(const QFont& face);  // throws ReportError when the face has no TrueType tables

  struct Run {
    QByteArray hexGlyphs;  // big-endian glyph ids in hex, as a PDF string <...>
    double width = 0;      // in text space units of 1/1000 em
  };
  // The text drawn with this face, cut with an ellipsis to at most maxWidth (1/1000 em; a
  // negative width means no limit).
  Run run(const QString& text, double maxWidth);
  double width(const QString& text);  // 1/1000 em

  double ascent() const { return ascent_; }    // 1/1000 em
  double descent() const { return descent_; }  // 1/1000 em, positive
  bool used() const { return !unicodeOf_.empty(); }

  QByteArray baseFontName() const;  // the subset's name, tagged as PDF asks: "ABCDEF+DejaVuSans-Bold"
  QByteArray fontFile() const;      // the TrueType subset
  QByteArray widths() const;        // the CIDFont's /W array
  QByteArray toUnicode() const;     // the ToUnicode CMap
  QByteArray fontBBox() const;      // "[xMin yMin xMax yMax]" in 1/1000 em
  QByteArray capHeight() const;

 private:
  double advance(quint32 glyph);
  std::vector<quint32> glyphsOf(const QString& text) const;

  QRawFont raw_;
  QByteArray postScriptName_;
  double unitsPerEm_ = 1000;
  double ascent_ = 0;
  double descent_ = 0;
  std::vector<double> advances_;            // by glyph, -1 until first asked
  std::map<quint32, QString> unicodeOf_;    // the glyphs drawn, with the text each stands for
  quint32 ellipsis_ = 0;
};
