/*
 * Turns text into glyph ids and widths while a report is drawn, and builds the font data that the
 * PDF embeds at the end. Runs look up glyphs and advances through caches filled on demand, and
 * note the glyphs they write in unicodeOf_. The subset's name, outlines, widths and ToUnicode map
 * are all made from that map, so they must be asked for after the last run is drawn, or they would
 * disagree with each other and with the pages.
 */
#include "PdfFont.h"

#include "ReportError.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <set>

namespace {

// TrueType tables are big-endian. These readers check no bounds: the caller must know that the
// bytes at `at` exist.
quint16 u16(const QByteArray& t, qsizetype at) { return qFromBigEndian<quint16>(t.constData() + at); }
qint16 s16(const QByteArray& t, qsizetype at) { return qFromBigEndian<qint16>(t.constData() + at); }
quint32 u32(const QByteArray& t, qsizetype at) { return qFromBigEndian<quint32>(t.constData() + at); }

void put16(QByteArray& out, quint16 v) {
  char b[2];
  qToBigEndian(v, b);
  out.append(b, 2);
}
void put32(QByteArray& out, quint32 v) {
  char b[4];
  qToBigEndian(v, b);
  out.append(b, 4);
}

// Adds the table up as big-endian 32-bit words, wrapping on overflow, as the table directory
// wants. The zero padding goes on a copy: a table of 5 bytes sums as two words, the second being
// its last byte and three zeros.
quint32 checksum(const QByteArray& table) {
  quint32 sum = 0;
  QByteArray padded = table;
  while (padded.size() % 4) padded.append('\0');
  for (qsizetype i = 0; i < padded.size(); i += 4) sum += u32(padded, i);
  return sum;
}

// Four hex digits of a glyph at `at`; returns the place after them.
char* putHex4(char* at, quint32 v) {
  // The highest digit comes first and no terminator is written: 0x1AF gives 01AF. Bits above the
  // low 16 are dropped.
  static constexpr char digits[] = "0123456789ABCDEF";
  at[0] = digits[(v >> 12) & 0xF];
  at[1] = digits[(v >> 8) & 0xF];
  at[2] = digits[(v >> 4) & 0xF];
  at[3] = digits[v & 0xF];
  return at + 4;
}

void appendHex4(QByteArray& out, quint32 v) {
  char text[4];
  putHex4(text, v);
  out.append(text, 4);
}

QByteArray hex4(quint32 v) {
  QByteArray out;
  appendHex4(out, v);
  return out;
}

// UTF-16BE hex of a text, for ToUnicode.
QByteArray utf16Hex(const QString& text) {
  QByteArray out;
  for (QChar c : text) out += hex4(c.unicode());
  return out;
}

// Differs from 0, which is a real answer (.notdef): a character the font lacks is cached as 0 and
// not looked up again.
constexpr quint32 kNoGlyph = 0xFFFFFFFF;

// The tables a subset carries. Tags have four bytes, hence the space in "cvt ". No cmap is needed,
// because the PDF addresses glyphs by id.
constexpr const char* kTables[] = {"head", "hhea", "maxp", "hmtx", "cvt ", "fpgm", "prep", "loca", "glyf"};

}  // namespace

PdfFont::PdfFont(const QFont& face) {
  QFont f(face);
  raw_ = QRawFont::fromFont(f);
  const QByteArray head = raw_.fontTable("head");
  // The fixed reads of head below and in the const methods, up to offset 50, rely on this size
  // check.
  if (!raw_.isValid() || head.size() < 54 || raw_.fontTable("glyf").isEmpty()) {
    qWarning("pdf output: font %s has no TrueType outlines", qUtf8Printable(face.family()));
    throw ReportError(QStringLiteral("font %1 cannot be embedded in the PDF").arg(face.family()),
                      QStringLiteral("A fonte %1 não pode ser embutida no PDF.").arg(face.family()));
  }
  unitsPerEm_ = u16(head, 18);
  // At one pixel per font unit, Qt's advances come out in font units: 1024 in a face of 2048 units
  // per em becomes 500.
  raw_.setPixelSize(unitsPerEm_);
  const QByteArray hhea = raw_.fontTable("hhea");
  ascent_ = s16(hhea, 4) * 1000.0 / unitsPerEm_;
  // hhea stores the descent as a negative number, so it is turned round: -483 of 2048 units gives
  // about 235.8.
  descent_ = -s16(hhea, 6) * 1000.0 / unitsPerEm_;
  // The glyph count from maxp. The size of advances_ stands for that count from here on, also in
  // fontFile().
  advances_.assign(u16(raw_.fontTable("maxp"), 4), -1.0);
  mapped_.assign(advances_.size(), false);
  // One slot for each possible UTF-16 unit, so glyphsOf() can index it without a check.
  glyphOfChar_.assign(0x10000, kNoGlyph);
  QString name = face.family() + (face.bold() ? QStringLiteral("-Bold") : QString());
  postScriptName_ = name.remove(u' ').toLatin1();
  const auto dots = raw_.glyphIndexesForString(QStringLiteral("\u2026"));
  ellipsis_ = dots.isEmpty() ? 0 : dots.front();
}

// Overwrites glyphs_, so a result lasts only until the next call. The first surrogate drops what
// was gathered and has the whole text converted at once; glyph i then need not belong to unit i,
// which is what the false return tells appendRun().
bool PdfFont::glyphsOf(const QString& text) {
  glyphs_.clear();
  for (const QChar c : text) {
    if (c.isSurrogate()) {
      const QList<quint32> glyphs = raw_.glyphIndexesForString(text);
      glyphs_.assign(glyphs.begin(), glyphs.end());
      return false;
    }
    quint32& g = glyphOfChar_[c.unicode()];
    if (g == kNoGlyph) {
      const QList<quint32> found = raw_.glyphIndexesForString(QString(c));
      g = found.isEmpty() ? 0 : found.front();
    }
    glyphs_.push_back(g);
  }
  return true;
}

// Takes the advance from Qt once per glyph and scales it to 1/1000 em. A glyph beyond the font's
// count has no width.
double PdfFont::advance(quint32 glyph) {
  if (glyph >= advances_.size()) return 0;
  double& a = advances_[glyph];
  if (a < 0) {
    const QList<QPointF> advances = raw_.advancesForGlyphIndexes(QList<quint32>{glyph});
    a = advances.isEmpty() ? 0 : advances.front().x() * 1000.0 / unitsPerEm_;
  }
  return a;
}

double PdfFont::width(const QString& text) {
  glyphsOf(text);
  double w = 0;
  for (quint32 g : glyphs_) w += advance(g);
  return w;
}

// Measures the whole text before cutting it. With maxWidth 2000, an ellipsis of 1000 and four
// glyphs of 600, the 2400 do not fit; 1000 is left for glyphs, one is kept, and the run returns
// 1600. A negative maxWidth means no limit.
double PdfFont::appendRun(const QString& text, double maxWidth, QByteArray& out) {
  // One glyph per UTF-16 unit is what the font's character map gives for the texts of a report;
  // beyond the BMP the glyphs still draw but copy as nothing.
  const bool mapsOneToOne = glyphsOf(text);
  const std::vector<quint32>& glyphs = glyphs_;
  double width = 0;
  for (quint32 g : glyphs) width += advance(g);
  size_t count = glyphs.size();
  const bool elided = maxWidth >= 0 && width > maxWidth;
  if (elided) {
    // Negative when even the ellipsis is too wide: no glyph is kept then, but the ellipsis is
    // still written.
    const double room = maxWidth - advance(ellipsis_);
    width = 0;
    count = 0;
    while (count < glyphs.size() && width + advance(glyphs[count]) <= room) width += advance(glyphs[count++]);
    width += advance(ellipsis_);
  }
  // The run's hex digits are written in place, in one growth of the page's content.
  const qsizetype start = out.size();
  out.resize(start + static_cast<qsizetype>(4 * (count + (elided ? 1 : 0))));
  char* hex = out.data() + start;
  for (size_t i = 0; i < count; ++i) {
    const quint32 g = glyphs[i];
    hex = putHex4(hex, g);
    // mapped_ spares a map search per glyph. Where two characters share a glyph, the first one
    // drawn is the text it copies as.
    if (mapsOneToOne && g < mapped_.size() && !mapped_[g]) {
      mapped_[g] = true;
      unicodeOf_.emplace(g, QString(text[static_cast<qsizetype>(i)]));
    }
  }
  if (elided) {
    putHex4(hex, ellipsis_);
    if (ellipsis_ < mapped_.size() && !mapped_[ellipsis_]) {
      mapped_[ellipsis_] = true;
      unicodeOf_.emplace(ellipsis_, QStringLiteral("\u2026"));
    }
  }
  return width;
}

QByteArray PdfFont::baseFontName() const {
  // The subset tag: six capitals that change with the set of glyphs, as the PDF format asks.
  QCryptographicHash hash(QCryptographicHash::Sha1);
  // The map is sorted by glyph, so the same set gives the same tag in whatever order it was drawn.
  for (const auto& [glyph, text] : unicodeOf_) hash.addData(QByteArrayView(reinterpret_cast<const char*>(&glyph), sizeof glyph));
  const QByteArray digest = hash.result();
  QByteArray tag;
  for (int i = 0; i < 6; ++i) tag += static_cast<char>('A' + static_cast<unsigned char>(digest[i]) % 26);
  return tag + '+' + postScriptName_;
}

QByteArray PdfFont::fontFile() const {
  const QByteArray head = raw_.fontTable("head");
  // A short loca stores offsets halved: an entry of 150 means byte 300. It has one entry more than
  // there are glyphs, so offsetOf(g + 1) also gives the end of the last one.
  const bool longOffsets = s16(head, 50) == 1;
  const QByteArray loca = raw_.fontTable("loca");
  const QByteArray glyf = raw_.fontTable("glyf");
  const quint32 glyphCount = static_cast<quint32>(advances_.size());
  auto offsetOf = [&](quint32 g) -> quint32 { return longOffsets ? u32(loca, g * 4) : u16(loca, g * 2) * 2u; };

  // The glyphs drawn, .notdef, and the parts that composite glyphs (accented letters) are made of.
  std::set<quint32> keep{0};
  std::vector<quint32> pending;
  for (const auto& [glyph, text] : unicodeOf_) pending.push_back(glyph);
  while (!pending.empty()) {
    const quint32 g = pending.back();
    pending.pop_back();
    // A glyph already kept is not followed again, which also ends the loop if composites refer to
    // each other.
    if (g >= glyphCount || !keep.insert(g).second) continue;
    const quint32 start = offsetOf(g), end = offsetOf(g + 1);
    // Under 10 bytes there is no glyph header, so no outline. A contour count of zero or more is a
    // simple glyph; a negative one marks a composite, whose parts follow the header.
    if (end - start < 10 || s16(glyf, start) >= 0) continue;
    qsizetype at = start + 10;
    quint16 flags = 0;
    do {
      // A part is its flags, its glyph id, two offsets of one or two bytes each, and an optional
      // scale of 2, 4 or 8 bytes. Flags 0x0021 mean wide offsets and another part to come, 8 bytes
      // further on.
      flags = u16(glyf, at);
      pending.push_back(u16(glyf, at + 2));
      at += 4 + ((flags & 0x0001) ? 4 : 2);
      if (flags & 0x0008)
        at += 2;
      else if (flags & 0x0040)
        at += 4;
      else if (flags & 0x0080)
        at += 8;
    } while ((flags & 0x0020) && at + 4 <= static_cast<qsizetype>(end));
  }
  // Glyph ids stay as they are; the glyphs left out have no outline.
  QByteArray newGlyf, newLoca;
  // Keeping the ids leaves both the page text and the references inside composites valid. A glyph
  // left out gets the same offset as the next one, which loca reads as empty.
  for (quint32 g = 0; g < glyphCount; ++g) {
    put32(newLoca, static_cast<quint32>(newGlyf.size()));
    if (keep.count(g)) {
      newGlyf += glyf.mid(offsetOf(g), offsetOf(g + 1) - offsetOf(g));
      while (newGlyf.size() % 4) newGlyf.append('\0');
    }
  }
  put32(newLoca, static_cast<quint32>(newGlyf.size()));

  std::vector<std::pair<QByteArray, QByteArray>> tables;
  for (const char* tag : kTables) {
    QByteArray data;
    if (qstrcmp(tag, "glyf") == 0) {
      data = newGlyf;
    } else if (qstrcmp(tag, "loca") == 0) {
      data = newLoca;
    } else {
      data = raw_.fontTable(tag);
      if (qstrcmp(tag, "head") == 0 && data.size() >= 54) {
        qToBigEndian<quint32>(0, data.data() + 8);  // checkSumAdjustment: not kept by a PDF reader
        qToBigEndian<qint16>(1, data.data() + 50);  // the new loca has long offsets
      }
    }
    if (!data.isEmpty()) tables.emplace_back(QByteArray(tag), data);
  }
  // The table directory must be in ascending order of tag.
  std::sort(tables.begin(), tables.end());

  QByteArray out;
  const quint16 n = static_cast<quint16>(tables.size());
  // The directory's search fields rest on the largest power of two not above n: 9 tables give 8
  // and 3, written as 128, 3 and 16.
  quint16 power = 1, log2 = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log2;
  }
  put32(out, 0x00010000);
  put16(out, n);
  put16(out, static_cast<quint16>(power * 16));
  put16(out, log2);
  put16(out, static_cast<quint16>(n * 16 - power * 16));
  // The first table follows the 12-byte header and 16 bytes per directory entry: byte 156 for 9
  // tables. The recorded length is unpadded, but the offset moves in steps of four, matching the
  // padding in the loop below.
  quint32 offset = 12 + 16u * n;
  for (const auto& [tag, data] : tables) {
    out += tag;
    put32(out, checksum(data));
    put32(out, offset);
    put32(out, static_cast<quint32>(data.size()));
    offset += static_cast<quint32>((data.size() + 3) / 4 * 4);
  }
  for (const auto& [tag, data] : tables) {
    out += data;
    while (out.size() % 4) out.append('\0');
  }
  return out;
}

// Reads advances_ directly: appendRun() measured each glyph before noting it, so no -1 is left
// among these.
QByteArray PdfFont::widths() const {
  QByteArray out = "[";
  for (const auto& [glyph, text] : unicodeOf_)
    out += QByteArray::number(glyph) + " [" + QByteArray::number(qRound(advances_[glyph])) + "] ";
  return out + "]";
}

QByteArray PdfFont::toUnicode() const {
  QByteArray out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<quint32, QString>> entries(unicodeOf_.begin(), unicodeOf_.end());
  // A bfchar section may hold at most 100 entries, so 250 glyphs go out as 100, 100 and 50.
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t end = std::min(entries.size(), i + 100);
    out += QByteArray::number(static_cast<qulonglong>(end - i)) + " beginbfchar\n";
    for (size_t k = i; k < end; ++k) out += '<' + hex4(entries[k].first) + "> <" + utf16Hex(entries[k].second) + ">\n";
    out += "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

QByteArray PdfFont::fontBBox() const {
  const QByteArray head = raw_.fontTable("head");
  auto scaled = [&](qsizetype at) { return QByteArray::number(qRound(s16(head, at) * 1000.0 / unitsPerEm_)); };
  return '[' + scaled(36) + ' ' + scaled(38) + ' ' + scaled(40) + ' ' + scaled(42) + ']';
}

QByteArray PdfFont::capHeight() const {
  const QByteArray os2 = raw_.fontTable("OS/2");
  // Only newer OS/2 tables reach the capital height at offset 88; for shorter ones the ascent,
  // turned back into font units, stands in.
  const double cap = os2.size() >= 90 ? s16(os2, 88) : ascent_ * unitsPerEm_ / 1000.0;
  return QByteArray::number(qRound(cap * 1000.0 / unitsPerEm_));
}
