#pragma once

#include <QString>
#include <QStringList>

// A screen's keyed message table: lines "key|text", the key being everything before the first
// "|". Keys are matched exactly (letter case included). A key the table does not hold gives the
// empty text, so a title built from a missing key simply lacks that part; the miss is logged.
class TMessages {
 public:
  void setLines(const QStringList& lines) { lines_ = lines; }
  const QStringList& Lines() const { return lines_; }

  QString Msg(const QString& key) const;
  bool contains(const QString& key) const;

  // Fills the "%s" placeholders of a text in turn with the arguments.
  static QString Format(const QString& text, const QStringList& args);

 private:
  QStringList lines_;
};
