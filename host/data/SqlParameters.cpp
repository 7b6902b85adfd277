/*
 * Scans SQL text once from left to right for :NAME parameters, then rewrites it with positional
 * placeholders. The rewrite copies the stretches between the offsets the scan reports, so both
 * work on the same unchanged string. A callback supplies the values, which go into a separate list
 * in placeholder order.
 */
#include "SqlParameters.h"

#include <stdexcept>

namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Skips from an opening quote to just past its closing quote; a doubled quote is an escaped one.
qsizetype skipQuoted(const QString& sql, qsizetype i, QChar quote) {
  const qsizetype n = sql.size();
  ++i;
  while (i < n) {
    if (sql[i] == quote) {
      // In 'a'':B' the doubled quote keeps the literal open, so :B stays text.
      if (i + 1 < n && sql[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  // An unclosed quote swallows the rest of the text, which ends the scan.
  return n;
}

}  // namespace

QList<SqlParameterRef> SqlParameters::find(const QString& sql) {
  QList<SqlParameterRef> refs;
  const qsizetype n = sql.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql[i];
    if (c == u'\'' || c == u'"') {
      i = skipQuoted(sql, i, c);
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      while (i < n && sql[i] != u'\n') ++i;
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      const qsizetype end = sql.indexOf(QStringLiteral("*/"), i + 2);
      i = end < 0 ? n : end + 2;
    } else if (c == u':' && i + 1 < n && sql[i + 1] == u':') {
      // Both colons go at once; otherwise the second one in x::date would start a parameter named
      // date.
      i += 2;
    } else if (c == u':' && i + 1 < n && isNameStart(sql[i + 1])) {
      qsizetype end = i + 1;
      while (end < n && isNameChar(sql[end])) ++end;
      // In "a = :ID" this records name ID, offset 4, length 3.
      refs.push_back({sql.mid(i + 1, end - i - 1), i, end - i});
      i = end;
    } else {
      ++i;
    }
  }
  return refs;
}

PositionalSql SqlParameters::toPositional(const QString& sql, const std::function<QVariantList(const SqlParameterRef&)>& valuesOf,
                                          Placeholder style) {
  PositionalSql out;
  qsizetype copied = 0;
  for (const SqlParameterRef& ref : find(sql)) {
    out.text += QStringView(sql).mid(copied, ref.offset - copied);
    copied = ref.offset + ref.length;
    const QVariantList values = valuesOf(ref);
    if (values.isEmpty()) throw std::logic_error("parameter :" + ref.name.toStdString() + " binds no value");
    for (qsizetype i = 0; i < values.size(); ++i) {
      if (i > 0) out.text += QStringLiteral(", ");
      out.values.append(values[i]);
      // The size is read after the append, so numbering starts at $1 and runs on across
      // parameters: a list of three takes $1 to $3, the next parameter $4. A repeated name gets
      // new placeholders and its values again.
      out.text += style == Placeholder::Numbered ? QStringLiteral("$%1").arg(out.values.size()) : QStringLiteral("?");
    }
  }
  out.text += QStringView(sql).mid(copied);
  return out;
}
