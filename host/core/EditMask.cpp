/*
 * Parses a mask definition into positions, then uses it two ways: to write the equivalent
 * QLineEdit mask and to lay raw text over the mask. The constructor splits the definition once.
 * toQtInputMask rereads the mask text because it needs the case switches, while format walks the
 * parsed positions, which leave them out.
 */
#include "EditMask.h"

#include <QStringList>

namespace {
bool isMaskChar(QChar c) {
  switch (c.unicode()) {
    case '0':
    case '9':
    case 'L':
    case 'l':
    case 'A':
    case 'a':
    case 'C':
    case 'c':
    case '#': return true;
    default: return false;
  }
}

// Qt gives the two digit characters the opposite meaning: its 9 is required and its 0 optional, so
// "9.99.999" becomes "0.00.000".
QChar qtMaskChar(QChar c) {
  switch (c.unicode()) {
    case '0': return u'9';
    case '9': return u'0';
    case 'L': return u'A';
    case 'l': return u'a';
    case 'A': return u'N';
    case 'a': return u'n';
    case 'C': return u'X';
    case 'c': return u'x';
    default: return u'#';
  }
}

bool accepts(QChar maskChar, QChar c) {
  switch (maskChar.unicode()) {
    case '0':
    case '9': return c.isDigit();
    case '#': return c.isDigit() || c == u'+' || c == u'-';
    case 'L':
    case 'l': return c.isLetter();
    case 'A':
    case 'a': return c.isLetterOrNumber();
    default: return !c.isNull();
  }
}

// The characters QLineEdit reads as mask characters: a literal that is one of them is escaped.
bool isQtSpecial(QChar c) { return QStringLiteral("AaNnXx90Dd#HhBb><!\\[]{}").contains(c); }
}  // namespace

EditMask::EditMask(const QString& definition) : definition_(definition) {
  const QStringList parts = definition.split(u';');
  mask_ = parts.value(0);
  // Only a second part of "0" drops the literals; a missing part keeps the default, true.
  if (parts.size() > 1) keepLiterals_ = parts.at(1).trimmed() != u"0";
  if (parts.size() > 2 && !parts.at(2).isEmpty()) blank_ = parts.at(2).at(0);
  for (qsizetype i = 0; i < mask_.size(); ++i) {
    const QChar c = mask_.at(i);
    if (c == u'\\' && i + 1 < mask_.size()) {
      // The extra increment consumes the escaped character, so "\0" is one literal zero, not a
      // digit position.
      positions_.push_back({true, mask_.at(++i)});
    } else if (c == u'>' || c == u'<' || c == u'!') {
      continue;  // case and blank-handling switches occupy no position
    } else {
      positions_.push_back({!isMaskChar(c), c});
    }
  }
}

QString EditMask::toQtInputMask() const {
  if (mask_.isEmpty()) return {};
  QString qt;
  for (qsizetype i = 0; i < mask_.size(); ++i) {
    const QChar c = mask_.at(i);
    if (c == u'\\' && i + 1 < mask_.size()) {
      qt += u'\\';
      qt += mask_.at(++i);
    } else if (c == u'>' || c == u'<') {
      qt += c;
    } else if (c == u'!') {
      // Qt would read this character as the end of case conversion.
      continue;
    } else if (isMaskChar(c)) {
      qt += qtMaskChar(c);
    } else {
      if (isQtSpecial(c)) qt += u'\\';
      qt += c;
    }
  }
  return qt + u';' + blank_;
}

QString EditMask::format(const QString& text) const {
  if (positions_.empty()) return text;
  QString out;
  qsizetype next = 0;
  for (size_t p = 0; p < positions_.size(); ++p) {
    const Position& position = positions_[p];
    if (position.literal) {
      out += position.ch;
      if (next < text.size() && text.at(next) == position.ch) ++next;
      continue;
    }
    // The literal that closes this run of positions: typed early, it leaves the rest blank.
    QChar closing;
    // For the last run nothing is found and closing stays null.
    for (size_t q = p + 1; q < positions_.size(); ++q)
      if (positions_[q].literal) {
        closing = positions_[q].ch;
        break;
      }
    while (next < text.size() && text.at(next) != closing && text.at(next) != u' ' && !accepts(position.ch, text.at(next)))
      ++next;
    // The separator is not consumed here but at its own position: with "9.99.999", "1.1.001" gives
    // "1.1_.001".
    if (next < text.size() && !closing.isNull() && text.at(next) == closing) {
      out += blank_;
      continue;
    }
    // A space in the text also becomes the blank, and uses up its position.
    out += next < text.size() && text.at(next) != u' ' ? text.at(next) : blank_;
    if (next < text.size()) ++next;
  }
  return out;
}
