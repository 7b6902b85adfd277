#include "TextFolding.h"

namespace {

bool isAscii(QStringView text) {
  for (QChar c : text)
    if (c.unicode() >= 0x80) return false;
  return true;
}

// U+00C0..U+00FF: the letters of the Latin-1 supplement, where Portuguese, Spanish, French,
// Italian and German keep their accents (Windows-1252, the ERP's own code page). A longer list
// costs PostgreSQL's translate() time on every row it looks at.
struct TranslateLists {
  QString from;
  QString to;
  TranslateLists() {
    for (char16_t u = 0x00C0; u <= 0x00FF; ++u) {
      const QChar c(u);
      const QString folded = TextFolding::fold(QStringView(&c, 1));
      if (folded.size() == 1 && folded.at(0).unicode() < 0x80 && folded.at(0).isLetter()) {
        from += c;
        to += folded;
      }
    }
  }
};

const TranslateLists& lists() {
  static const TranslateLists l;
  return l;
}

}  // namespace

QString TextFolding::fold(QStringView text) {
  if (isAscii(text)) return text.toString().toLower();
  const QString decomposed = text.toString().normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out += c;
  return out.toCaseFolded();
}

const QString& TextFolding::accentedLetters() { return lists().from; }

const QString& TextFolding::plainLetters() { return lists().to; }
