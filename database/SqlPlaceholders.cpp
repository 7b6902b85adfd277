/*
 * Starts from one question mark and appends the others, so there is no trailing separator to trim.
 */
#include "SqlPlaceholders.h"

#include <stdexcept>

QString SqlPlaceholders::list(qsizetype count) {
  if (count < 1) throw std::logic_error("a placeholder list needs at least one placeholder");
  QString text = QStringLiteral("?");
  text.reserve(count * 3);
  for (qsizetype i = 1; i < count; ++i) text += QStringLiteral(", ?");
  return text;
}
