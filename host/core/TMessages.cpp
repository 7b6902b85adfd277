/*
 * Finds texts by scanning "key|text" lines from the top and fills "%s" marks. Msg and contains
 * share one search, so they agree on which line answers a key; among duplicates it is the first.
 */
#include "TMessages.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcMessages, "erp.messages")

namespace {
// The text of a line whose key is exactly `key`, or nullptr.
const QString* findLine(const QStringList& lines, const QString& key) {
  for (const QString& line : lines) {
    const qsizetype bar = line.indexOf(u'|');
    if (bar == key.size() && QStringView(line).left(bar) == key) return &line;
  }
  return nullptr;
}
}  // namespace

QString TMessages::Msg(const QString& key) const {
  if (const QString* line = findLine(lines_, key)) return line->mid(key.size() + 1);
  qCWarning(lcMessages, "message key not found: %s", qUtf8Printable(key));
  return {};
}

bool TMessages::contains(const QString& key) const { return findLine(lines_, key) != nullptr; }

QString TMessages::Format(const QString& text, const QStringList& args) {
  QString result;
  result.reserve(text.size());
  qsizetype next = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    // An argument is copied and not scanned, so a "%s" inside it stays. "%s of %s" with only "3"
    // gives "3 of %s"; surplus arguments are ignored.
    if (text.at(i) == u'%' && i + 1 < text.size() && text.at(i + 1) == u's' && next < args.size()) {
      result += args.at(next++);
      ++i;
    } else {
      result += text.at(i);
    }
  }
  return result;
}
