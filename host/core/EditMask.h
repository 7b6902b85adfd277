#pragma once

#include <QString>

#include <vector>

// An edit mask in the platform's syntax "mask;keepLiterals;blank": 0 digit, 9 optional digit,
// L letter, l optional letter, A letter or digit, a optional, C any character, c optional,
// # digit or sign, > and < case, \ escapes a literal; every other character is a literal.
// Product codes keep the literals ("9.99.999;1;_"), so the text of an editor, the stored
// CDARVPROD, the report parameters and the server all hold "1.01.001".
class EditMask {
 public:
  EditMask() = default;
  explicit EditMask(const QString& definition);

  bool isEmpty() const { return mask_.isEmpty(); }
  const QString& definition() const { return definition_; }
  bool keepsLiterals() const { return keepLiterals_; }
  QChar blank() const { return blank_; }

  // The same mask in QLineEdit's input-mask syntax.
  QString toQtInputMask() const;

  // Formats raw text (characters for the mask positions, literals optional) for display:
  // "101001" and "1.01.001" both give "1.01.001"; missing positions show the blank.
  QString format(const QString& text) const;

  // One entry per position of the mask: true for a literal.
  int length() const { return static_cast<int>(positions_.size()); }
  bool isLiteral(int position) const { return positions_[static_cast<size_t>(position)].literal; }
  QChar literalAt(int position) const { return positions_[static_cast<size_t>(position)].ch; }

 private:
  struct Position {
    bool literal;
    QChar ch;  // the literal itself, or the mask character
  };
  QString definition_;
  QString mask_;
  bool keepLiterals_ = true;
  QChar blank_ = u'_';
  std::vector<Position> positions_;
};
