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

  // Fits the text to maxWidth (1/1000 em), cutting it with an ellipsis where it is wider, and
  // appends its glyph ids in hex (a PDF string's body) to out. Returns the width drawn.
  double appendRun(const QString& text, double maxWidth, QByteArray& out);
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
  // The text's glyphs into glyphs_; false when the text holds characters beyond the BMP.
  bool glyphsOf(const QString& text);

  QRawFont raw_;
  QByteArray postScriptName_;
  double unitsPerEm_ = 1000;
  double ascent_ = 0;
  double descent_ = 0;
  std::vector<double> advances_;          // by glyph, -1 until first asked
  std::map<quint32, QString> unicodeOf_;  // the glyphs drawn, with the text each stands for
  std::vector<bool> mapped_;              // by glyph: already in unicodeOf_
  std::vector<quint32> glyphOfChar_;      // by UTF-16 unit, kNoGlyph until first asked
  std::vector<quint32> glyphs_;           // the current text's glyphs
  quint32 ellipsis_ = 0;
};
