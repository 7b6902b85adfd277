/*
 * Passes text through the edit mask both ways: setText formats it, Text rebuilds it position by
 * position.
 */
#include "TMaskEdit.h"

TMaskEdit::TMaskEdit(QWidget* parent) : TEdit(parent) {}

void TMaskEdit::setEditMask(const QString& definition) {
  mask_ = EditMask(definition);
  setInputMask(mask_.toQtInputMask());
}

QString TMaskEdit::Text() const {
  if (mask_.isEmpty()) return text();
  // Unlike text(), this keeps untyped positions: "05/1_/____" is read as "05/1 /    ".
  const QString shown = displayText();
  QString result;
  for (int i = 0; i < mask_.length() && i < shown.size(); ++i) {
    if (mask_.isLiteral(i)) {
      if (mask_.keepsLiterals()) result += mask_.literalAt(i);
    } else {
      result += shown.at(i) == mask_.blank() ? QChar(u' ') : shown.at(i);
    }
  }
  return result;
}

void TMaskEdit::setText(const QString& text) { QLineEdit::setText(mask_.isEmpty() ? text : mask_.format(text)); }
