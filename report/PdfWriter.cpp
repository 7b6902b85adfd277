/*
 * Writes a PDF front to back without seeking: an object gets its number first and its file offset
 * when it is begun. Canvas calls append operators to one page buffer, endPage() compresses and
 * writes it, and finish() adds the fonts, resources, page tree and catalog, then the table of
 * offsets. Canvas and writer share the buffer and the fonts, so a canvas must not outlive its
 * writer and is to be drawn on only between its beginPage() and endPage().
 */
#include "PdfWriter.h"

#include "ReportError.h"

#include <cmath>
#include <cstring>
#include <string_view>

namespace {

// "(...)" texts of the document information as UTF-16 with its byte order mark, in hex.
QByteArray textString(const QString& text) {
  // Hex needs no escaping of brackets or accents: "Pó" becomes <FEFF005000F3>.
  QByteArray out = "<FEFF";
  for (QChar c : text) out += QByteArray::number(c.unicode(), 16).toUpper().rightJustified(4, '0');
  return out + '>';
}

QByteArray compressed(const QByteArray& data) {
  // zlib's fastest level: pages are compressed while the report runs, and the time saved is
  // worth more than the quarter of the file's size that a higher level would save.
  // qCompress puts the length in front of zlib's stream; FlateDecode wants the stream alone.
  // Taking the length off the front moves the start of the array instead of copying it.
  QByteArray packed = qCompress(data, 1);
  packed.remove(0, 4);
  return packed;
}

// Appends to a page's content, which has its room reserved: the bytes are copied in place.
void put(QByteArray& out, std::string_view bytes) {
  const qsizetype at = out.size();
  out.resize(at + static_cast<qsizetype>(bytes.size()));
  std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

QByteArray ref(int object) { return QByteArray::number(object) + " 0 R"; }

// A piece is written once it reaches this size, so it can exceed it by part of an entry.
constexpr qsizetype kPieceBytes = 64 * 1024;

}  // namespace

PdfWriter::PdfWriter(QIODevice& out, const QString& title, const QDateTime& created)
    : out_(out), title_(title), created_(created) {
  // The four bytes above 127 in the second line mark the file as binary for programs that would
  // otherwise treat it as text.
  write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // Pages name the page tree and resources, and the resources name the fonts, so these get their
  // numbers, 1 to 4, before any page. They are written in finish(), when their contents are known.
  pagesObject_ = reserve();
  resourcesObject_ = reserve();
  fontObjects_ = {reserve(), reserve()};
}

// Does not finish the file: without a call of finish() it has no page tree and no cross-reference
// table.
PdfWriter::~PdfWriter() = default;

// A face is loaded when first asked for, so the first text drawn in it can throw the ReportError
// of PdfFont's constructor.
PdfFont& PdfWriter::font(Face face) {
  auto& f = fonts_[static_cast<size_t>(face)];
  if (!f) {
    QFont qfont = PageCanvas::fontOf(PageCanvas::Font::Text);
    qfont.setBold(face == Face::Bold);
    f = std::make_unique<PdfFont>(qfont);
  }
  return *f;
}

// Numbers start at 1, because object 0 heads the table's free list. The -1 stays until
// beginObject(), so a reserved number must be begun before finish() writes the table.
int PdfWriter::reserve() {
  offsets_.push_back(-1);
  return static_cast<int>(offsets_.size());
}

// All output has to pass through here: offset_ is counted from these bytes, and the offsets in the
// table depend on it. A short write counts as a failure.
void PdfWriter::write(const QByteArray& bytes) {
  if (out_.write(bytes) != bytes.size()) {
    qWarning("pdf output: write failed: %s", qUtf8Printable(out_.errorString()));
    throw ReportError(QStringLiteral("cannot write the PDF: ") + out_.errorString(),
                      QStringLiteral("Não foi possível gravar o PDF: ") + out_.errorString());
  }
  offset_ += bytes.size();
}

void PdfWriter::writePiece(QByteArray& piece) {
  write(piece);
  piece.resize(0);  // keeps its buffer for the next piece
}

// Notes the offset before the header goes out, since the table must point at the object's number.
// The caller writes the matching endobj.
void PdfWriter::beginObject(int number) {
  offsets_[static_cast<size_t>(number - 1)] = offset_;
  write(QByteArray::number(number) + " 0 obj\n");
}

// The data is compressed first because its packed length stands in the dictionary, ahead of the
// stream.
void PdfWriter::writeStream(int number, const QByteArray& dictionary, const QByteArray& data) {
  const QByteArray packed = compressed(data);
  beginObject(number);
  write("<< " + dictionary + " /Filter /FlateDecode /Length " + QByteArray::number(packed.size()) + " >>\nstream\n");
  write(packed);
  write("\nendstream\nendobj\n");
}

// Empties the shared buffer, so the page before must have been ended. A fresh canvas per page also
// resets its remembered colours and line width to black and 1, the state in which a PDF page
// begins.
std::unique_ptr<PageCanvas> PdfWriter::beginPage(const QSizeF& sizePt) {
  page_.clear();
  pageSize_ = sizePt;
  open_ = true;
  return std::make_unique<PdfPageCanvas>(*this, page_, sizePt.height());
}

// Does nothing when no page is open, so finish() can call it in any case. The content stream and
// the page become two objects, and the page's number is kept for the page tree.
void PdfWriter::endPage() {
  if (!open_) return;
  open_ = false;
  const int content = reserve();
  writeStream(content, {}, page_);
  const int page = reserve();
  beginObject(page);
  write("<< /Type /Page /Parent " + ref(pagesObject_) + " /MediaBox [0 0 " + QByteArray::number(pageSize_.width(), 'f', 2) + ' ' +
        QByteArray::number(pageSize_.height(), 'f', 2) + "] /Resources " + ref(resourcesObject_) + " /Contents " + ref(content) +
        " >>\nendobj\n");
  pages_.push_back(page);
  page_.clear();
}

// Must run after the last page, as the subset holds the glyphs drawn so far. The numbers are
// reserved together so that each object can name those written after it. Identity-H and the
// identity CIDToGIDMap make each four hex digits in a page a glyph id of the font file.
void PdfWriter::writeFont(Face face, int number) {
  PdfFont& f = font(face);
  const QByteArray name = f.baseFontName();
  const int descendant = reserve(), descriptor = reserve(), file = reserve(), unicode = reserve();
  beginObject(number);
  write("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding /Identity-H /DescendantFonts [" + ref(descendant) +
        "] /ToUnicode " + ref(unicode) + " >>\nendobj\n");
  beginObject(descendant);
  write("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " + ref(descriptor) +
        " /CIDToGIDMap /Identity /DW 1000 /W " + f.widths() + " >>\nendobj\n");
  beginObject(descriptor);
  // PdfFont gives the descent as positive; the descriptor wants it below zero.
  write("<< /Type /FontDescriptor /FontName /" + name + " /Flags 32 /FontBBox " + f.fontBBox() + " /ItalicAngle 0 /Ascent " +
        QByteArray::number(qRound(f.ascent())) + " /Descent " + QByteArray::number(-qRound(f.descent())) + " /CapHeight " +
        f.capHeight() + " /StemV " + (face == Face::Bold ? "120" : "80") + " /FontFile2 " + ref(file) + " >>\nendobj\n");
  const QByteArray program = f.fontFile();
  // Length1 is the font's size before compression, while the Length added by writeStream() is the
  // size after it.
  writeStream(file, "/Length1 " + QByteArray::number(program.size()), program);
  writeStream(unicode, {}, f.toUnicode());
}

// The last call on the writer, made once: it closes an open page and writes what had to wait for
// the pages.
void PdfWriter::finish() {
  endPage();
  QByteArray fonts;
  for (size_t i = 0; i < fonts_.size(); ++i) {
    const Face face = static_cast<Face>(i);
    // A face may have been loaded only to measure a label; with no glyph drawn it is not embedded.
    if (fonts_[i] && fonts_[i]->used()) {
      writeFont(face, fontObjects_[i]);
      // The names must match the ones PdfPageCanvas::text() selects.
      fonts += (face == Face::Bold ? " /F2 " : " /F1 ") + ref(fontObjects_[i]);
    } else {
      // An unused face still has its reserved number; a null object keeps the table complete.
      beginObject(fontObjects_[i]);
      write("null\nendobj\n");
    }
  }
  beginObject(resourcesObject_);
  write("<< /ProcSet [/PDF /Text] /Font <<" + fonts + " >> >>\nendobj\n");

  // The page list and the cross-reference table go out a piece at a time: a long report has
  // millions of entries, and neither is held whole.
  beginObject(pagesObject_);
  write("<< /Type /Pages /Count " + QByteArray::number(static_cast<qulonglong>(pages_.size())) + " /Kids [");
  QByteArray piece;
  for (int page : pages_) {
    piece += ref(page) + ' ';
    if (piece.size() >= kPieceBytes) writePiece(piece);
  }
  writePiece(piece);
  write("] >>\nendobj\n");

  const int info = reserve();
  beginObject(info);
  write("<< /Title " + textString(title_) + " /Creator " + textString(QStringLiteral("ProducaoGeral")) +
        " /CreationDate (D:" + created_.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1() + ") >>\nendobj\n");
  const int catalog = reserve();
  beginObject(catalog);
  write("<< /Type /Catalog /Pages " + ref(pagesObject_) + " >>\nendobj\n");

  // Where the table starts, taken before it is written, for startxref at the end of the file.
  const qint64 xref = offset_;
  // One entry more than there are objects, for the fixed entry of object 0.
  piece = "xref\n0 " + QByteArray::number(static_cast<qulonglong>(offsets_.size() + 1)) + "\n0000000000 65535 f \n";
  for (qint64 at : offsets_) {
    // Readers find an entry by its number, so each has exactly 20 bytes, the space before the line
    // break included: offset 15 becomes 0000000015 00000 n.
    piece += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    if (piece.size() >= kPieceBytes) writePiece(piece);
  }
  writePiece(piece);
  write("trailer\n<< /Size " + QByteArray::number(static_cast<qulonglong>(offsets_.size() + 1)) + " /Root " + ref(catalog) +
        " /Info " + ref(info) + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
}

PdfPageCanvas::PdfPageCanvas(PdfWriter& writer, QByteArray& content, double pageHeight)
    : writer_(writer), out_(content), height_(pageHeight) {
  out_.reserve(64 * 1024);
}

PdfPageCanvas::FaceAndSize PdfPageCanvas::faceOf(Font font) {
  // Built on the first call and kept, so drawing a text does not construct a QFont.
  static const std::array<FaceAndSize, kFontCount> faces = [] {
    std::array<FaceAndSize, kFontCount> out{};
    for (int i = 0; i < kFontCount; ++i) {
      const QFont f = fontOf(static_cast<Font>(i));
      out[static_cast<size_t>(i)] = {f.bold() ? PdfWriter::Face::Bold : PdfWriter::Face::Regular, f.pointSizeF()};
    }
    return out;
  }();
  return faces[static_cast<size_t>(font)];
}

// Two decimals are a hundredth of a point, far below what a printer resolves.
void PdfPageCanvas::number(double v) {
  // Builds the digits from the back of the buffer, without trailing zeros and with a space to part
  // it from what follows: -12.5 becomes -1250, then cents 50 and whole 12, written as "-12.5 ".
  // For 12.05 the cents are 5, and the zero before it is kept.
  qint64 hundredths = std::llround(v * 100);
  char buffer[32];
  char* end = buffer + sizeof buffer;
  char* p = end;
  *--p = ' ';
  // The sign is taken after rounding, so -0.001 is written as 0 and not as -0.
  const bool negative = hundredths < 0;
  if (negative) hundredths = -hundredths;
  const int cents = static_cast<int>(hundredths % 100);
  if (cents) {
    if (cents % 10) *--p = static_cast<char>('0' + cents % 10);
    *--p = static_cast<char>('0' + cents / 10);
    *--p = '.';
  }
  qint64 whole = hundredths / 100;
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  if (negative) *--p = '-';
  put(out_, std::string_view(p, static_cast<size_t>(end - p)));
}

// Canvas y runs down from the top and PDF y up from the bottom: on a page 842 high, y 100 becomes
// 742.
void PdfPageCanvas::point(QPointF p) {
  number(p.x());
  number(height_ - p.y());
}

// Writes the colour only when it changes. This holds because no operator here saves or restores
// the graphics state; one that did would leave fill_, stroke_ and width_ out of step with the
// page.
void PdfPageCanvas::fillColour(const QColor& c) {
  if (c == fill_) return;
  fill_ = c;
  number(c.redF());
  number(c.greenF());
  number(c.blueF());
  put(out_, "rg\n");
}

void PdfPageCanvas::strokeColour(const QColor& c) {
  if (c == stroke_) return;
  stroke_ = c;
  number(c.redF());
  number(c.greenF());
  number(c.blueF());
  put(out_, "RG\n");
}

void PdfPageCanvas::lineWidth(double w) {
  if (w == width_) return;
  width_ = w;
  number(w);
  put(out_, "w\n");
}

void PdfPageCanvas::text(const QRectF& box, Qt::Alignment align, const QString& text, Font font, const QColor& color) {
  if (text.isEmpty()) return;
  const auto [face, size] = faceOf(font);
  PdfFont& f = writer_.font(face);
  glyphs_.resize(0);  // keeps its room for the next text
  // The box width goes to font measure and the result back to points: 100 pt at size 10 is 10000.
  // The width returned is that of the cut text, so alignment fits what is drawn.
  const double width = f.appendRun(text, box.width() * 1000.0 / size, glyphs_) * size / 1000.0;
  double x = box.left();
  if (align & Qt::AlignRight)
    x = box.right() - width;
  else if (align & Qt::AlignHCenter)
    x = box.left() + (box.width() - width) / 2;
  const double ascent = f.ascent() * size / 1000.0, descent = f.descent() * size / 1000.0;
  // Centres ascent plus descent in the box: with a height of 20, ascent 9 and descent 2, the
  // baseline lies 4.5 + 9 = 13.5 below the top.
  const double baseline = box.top() + (box.height() - ascent - descent) / 2 + ascent;
  fillColour(color);
  put(out_, face == PdfWriter::Face::Bold ? "BT /F2 " : "BT /F1 ");
  number(size);
  put(out_, "Tf ");
  point({x, baseline});
  put(out_, "Td <");
  put(out_, std::string_view(glyphs_.constData(), static_cast<size_t>(glyphs_.size())));
  put(out_, "> Tj ET\n");
}

// The value starts where the label's width ends, with no gap added, so any space between them must
// be part of the label. A label wider than maxLabelWidth is cut by text().
void PdfPageCanvas::labelled(const QRectF& box, const QString& label, Font labelFont, const QString& value, Font valueFont,
                             double maxLabelWidth) {
  const auto [face, size] = faceOf(labelFont);
  const double labelWidth = std::min(writer_.font(face).width(label) * size / 1000.0, maxLabelWidth);
  text(QRectF(box.left(), box.top(), labelWidth, box.height()), Qt::AlignLeft, label, labelFont);
  text(QRectF(box.left() + labelWidth, box.top(), box.width() - labelWidth, box.height()), Qt::AlignLeft, value, valueFont);
}

void PdfPageCanvas::line(QPointF from, QPointF to, double widthPt, const QColor& color) {
  // Colour and width come before the path, because PDF allows no such operators between its first
  // point and the stroke.
  strokeColour(color);
  lineWidth(widthPt);
  point(from);
  put(out_, "m ");
  point(to);
  put(out_, "l S\n");
}

void PdfPageCanvas::fill(const QRectF& box, const QColor& color) {
  fillColour(color);
  number(box.left());
  // A PDF rectangle grows upwards from its lower left corner, so the box's bottom is what gets
  // flipped.
  number(height_ - box.bottom());
  number(box.width());
  number(box.height());
  put(out_, "re f\n");
}

// Strokes the points as one open path, so the segments are joined at the corners. Fewer than two
// points draw nothing.
void PdfPageCanvas::polyline(const QPolygonF& points, double widthPt, const QColor& color) {
  if (points.size() < 2) return;
  strokeColour(color);
  lineWidth(widthPt);
  point(points.front());
  put(out_, "m\n");
  for (qsizetype i = 1; i < points.size(); ++i) {
    point(points[i]);
    put(out_, "l\n");
  }
  put(out_, "S\n");
}
