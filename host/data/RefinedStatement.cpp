/*
 * Adds a text search and a chosen order to an existing SELECT by cutting its text at clause
 * boundaries, without a full SQL parser. scan finds the words and commas at the outermost level,
 * parse turns them into clause positions and lists of items, and build joins the pieces again with
 * the new conditions and order. A statement of unfamiliar shape gives nullopt, while a field
 * missing from the select list throws. The searched text does not enter the SQL: only a named
 * parameter does, to which the value must be bound.
 */
#include "RefinedStatement.h"

#include "EDatabaseError.h"
#include "TextFolding.h"

#include <QRegularExpression>

#include <vector>

namespace {

// A word with its place in the statement: begin and end are offsets into the original text, end
// being one past the last character. The upper-case copy serves comparison only.
struct Word {
  QString upper;
  qsizetype begin = 0;
  qsizetype end = 0;
};

// The words and commas outside parentheses, literals, quoted names and comments: where the
// clauses of the statement itself begin and its lists divide.
struct TopLevel {
  std::vector<Word> words;
  std::vector<qsizetype> commas;
  bool balanced = true;
};

bool isWordStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isWordPart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

TopLevel scan(const QString& sql) {
  TopLevel out;
  int depth = 0;
  const qsizetype n = sql.size();
  for (qsizetype i = 0; i < n;) {
    const QChar c = sql.at(i);
    if (c == u'\'' || c == u'"') {
      const qsizetype close = sql.indexOf(c, i + 1);
      // An unclosed literal, quoted name or block comment discards what was found so far, and
      // parse then refuses the statement.
      if (close < 0) return {{}, {}, false};
      i = close + 1;  // a doubled quote inside is two literals side by side: the same extent
    } else if (c == u'-' && i + 1 < n && sql.at(i + 1) == u'-') {
      const qsizetype eol = sql.indexOf(u'\n', i);
      i = eol < 0 ? n : eol + 1;
    } else if (c == u'/' && i + 1 < n && sql.at(i + 1) == u'*') {
      const qsizetype close = sql.indexOf(QStringLiteral("*/"), i + 2);
      if (close < 0) return {{}, {}, false};
      i = close + 2;
    } else if (c == u'(') {
      ++depth;
      ++i;
    } else if (c == u')') {
      if (--depth < 0) return {{}, {}, false};
      ++i;
    } else if (isWordStart(c) && (i == 0 || !isWordPart(sql.at(i - 1)))) {
      // A letter directly after a digit does not start a word, so the number 1E5 yields none.
      qsizetype j = i + 1;
      while (j < n && isWordPart(sql.at(j))) ++j;
      // Words in parentheses are passed over, so the FROM or WHERE of a subquery is not taken for
      // the statement's own.
      if (depth == 0) out.words.push_back({sql.mid(i, j - i).toUpper(), i, j});
      i = j;
    } else {
      if (c == u',' && depth == 0) out.commas.push_back(i);
      ++i;
    }
  }
  out.balanced = depth == 0;
  return out;
}

struct Item {
  QString expression;
  QString name;  // upper case; empty when the item has no plain name
};

struct OrderItem {
  QString expression;
  bool descending = false;
};

// Clause positions are offsets into the statement's text, and -1 means the clause is absent.
struct Parsed {
  bool distinct = false;
  qsizetype listBegin = 0, listEnd = 0;  // the select list
  qsizetype whereBegin = -1;             // the WHERE keyword
  qsizetype orderBegin = -1;             // the ORDER keyword
  qsizetype orderListBegin = -1;         // after BY
  std::vector<Item> items;
  std::vector<OrderItem> order;
};

// The commas are those of the whole statement; only the ones strictly between begin and end divide
// this range. A blank range still gives one empty part, which parse rejects.
std::vector<QString> splitAt(const QString& sql, qsizetype begin, qsizetype end, const std::vector<qsizetype>& commas) {
  std::vector<QString> parts;
  qsizetype from = begin;
  for (qsizetype comma : commas)
    if (comma > begin && comma < end) {
      parts.push_back(sql.mid(from, comma - from).trimmed());
      from = comma + 1;
    }
  parts.push_back(sql.mid(from, end - from).trimmed());
  return parts;
}

// Splits a select item into its expression and the name it is known by. "P.NAME" gives the name
// NAME, "P.NAME AS TITLE" gives the expression P.NAME with the name TITLE, and "COUNT(*)" has no
// name and so cannot be searched or ordered by.
Item itemOf(const QString& text) {
  static const QRegularExpression aliased(
      QStringLiteral("^(.*?\\S)\\s+(?:AS\\s+)?([A-Za-z_][A-Za-z0-9_$]*)$"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression column(QStringLiteral("^(?:[A-Za-z_][A-Za-z0-9_$]*\\.)?([A-Za-z_][A-Za-z0-9_$]*)$"));
  if (const auto m = column.match(text); m.hasMatch()) return {text, m.captured(1).toUpper()};
  // "A + B" is an expression, not A + aliased B: an alias follows a complete operand.
  if (const auto m = aliased.match(text); m.hasMatch()) {
    const QChar last = m.captured(1).back();
    if (isWordPart(last) || last == u')' || last == u'\'' || last == u'"')
      return {m.captured(1).trimmed(), m.captured(2).toUpper()};
  }
  return {text, QString()};
}

OrderItem orderItemOf(QString text) {
  static const QRegularExpression direction(QStringLiteral("\\s+(ASC|DESC)$"), QRegularExpression::CaseInsensitiveOption);
  OrderItem item;
  if (const auto m = direction.match(text); m.hasMatch()) {
    item.descending = m.captured(1).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    text.truncate(m.capturedStart());
  }
  item.expression = text.trimmed();
  return item;
}

// Words that give a statement a shape this refinement does not know how to extend.
bool isForeignClause(const QString& word) {
  // Matched against outermost words only: a GROUP BY inside a parenthesised subquery is accepted,
  // but an unquoted column called FIRST makes the statement unrefinable.
  static const QStringList words{QStringLiteral("GROUP"),     QStringLiteral("HAVING"), QStringLiteral("UNION"),
                                 QStringLiteral("INTERSECT"), QStringLiteral("EXCEPT"), QStringLiteral("LIMIT"),
                                 QStringLiteral("OFFSET"),    QStringLiteral("FETCH"),  QStringLiteral("ROWS"),
                                 QStringLiteral("FOR"),       QStringLiteral("WINDOW"), QStringLiteral("FIRST"),
                                 QStringLiteral("SKIP"),      QStringLiteral("TOP"),    QStringLiteral("NULLS"),
                                 QStringLiteral("SELECT"),    QStringLiteral("WITH"),   QStringLiteral("INTO")};
  return words.contains(word);
}

std::optional<Parsed> parse(const QString& sql) {
  const TopLevel top = scan(sql);
  if (!top.balanced || top.words.empty() || top.words.front().upper != QLatin1String("SELECT")) return std::nullopt;
  // Anything but blanks before SELECT is refused, a leading comment included.
  if (!sql.left(top.words.front().begin).trimmed().isEmpty()) return std::nullopt;
  Parsed p;
  std::size_t w = 1;
  if (w < top.words.size() && top.words[w].upper == QLatin1String("DISTINCT")) {
    p.distinct = true;
    ++w;
  }
  p.listBegin = top.words[w - 1].end;
  qsizetype from = -1;
  for (; w < top.words.size(); ++w) {
    const Word& word = top.words[w];
    if (isForeignClause(word.upper)) return std::nullopt;
    // The first outermost FROM ends the select list. A later one, as in "A IS DISTINCT FROM B"
    // within the condition, falls through and is ignored.
    if (word.upper == QLatin1String("FROM") && from < 0) {
      from = word.begin;
    } else if (word.upper == QLatin1String("WHERE") && from >= 0) {
      // A second WHERE, or one after ORDER BY, means the clauses were not understood, so the
      // statement is given up.
      if (p.whereBegin >= 0 || p.orderBegin >= 0) return std::nullopt;
      p.whereBegin = word.begin;
    } else if (word.upper == QLatin1String("ORDER") && from >= 0) {
      if (p.orderBegin >= 0 || w + 1 >= top.words.size() || top.words[w + 1].upper != QLatin1String("BY")) return std::nullopt;
      p.orderBegin = word.begin;
      p.orderListBegin = top.words[w + 1].end;
      // Steps over BY, which was checked together with ORDER.
      ++w;
    }
  }
  if (from < 0) return std::nullopt;
  p.listEnd = from;
  for (const QString& text : splitAt(sql, p.listBegin, p.listEnd, top.commas)) {
    if (text.isEmpty()) return std::nullopt;
    p.items.push_back(itemOf(text));
  }
  if (p.orderBegin >= 0)
    for (const QString& text : splitAt(sql, p.orderListBegin, sql.size(), top.commas)) {
      if (text.isEmpty()) return std::nullopt;
      p.order.push_back(orderItemOf(text));
    }
  return p;
}

// Returns the expression and not the alias, because a WHERE clause cannot refer to a select alias.
// Letter case is ignored, and the first item wins if two share a name.
QString expressionOf(const Parsed& p, const QString& field) {
  for (const Item& item : p.items)
    if (!item.name.isEmpty() && item.name == field.toUpper()) return item.expression;
  throw EDatabaseError(QStringLiteral("column %1 is not in the search's SELECT list").arg(field),
                       QStringLiteral("a coluna %1 não está na lista do SELECT da pesquisa.").arg(field));
}

QString sqlLiteral(const QString& text) { return QLatin1Char('\'') + QString(text).replace(u'\'', QLatin1String("''")) + u'\''; }

// One column holds the searched text, letter case and accents ignored, as each engine can say it
// without a full scan of a sorted copy: SQLite through the FOLD_TEXT function of its connections,
// PostgreSQL through translate() with the same letter lists, Firebird through its own
// accent-insensitive collation. Both sides are folded alike, so "acucar" finds what "açúcar" finds.
QString matchOf(const QString& expression, SqlDialect dialect) {
  const QString parameter = QLatin1Char(':') + RefinedStatement::kTextParameter;
  switch (dialect) {
    case SqlDialect::SQLite: return QStringLiteral("INSTR(FOLD_TEXT(%1), FOLD_TEXT(%2)) > 0").arg(expression, parameter);
    case SqlDialect::PostgreSQL: {
      // TRANSLATE pairs letters by position, so both lists must keep the same order and length; a
      // letter without a partner would be deleted.
      const QString from = sqlLiteral(TextFolding::accentedLetters());
      const QString to = sqlLiteral(TextFolding::plainLetters());
      return QStringLiteral("STRPOS(LOWER(TRANSLATE(CAST(%1 AS TEXT), %3, %4)), LOWER(TRANSLATE(CAST(%2 AS TEXT), %3, %4))) > 0")
          .arg(expression, parameter, from, to);
    }
    case SqlDialect::InterBase:
      return QStringLiteral("%1 COLLATE UNICODE_CI_AI CONTAINING CAST(%2 AS VARCHAR(%3))")
          .arg(expression, parameter)
          .arg(RefinedStatement::kMaxTextLength);
  }
  return {};
}

// The form in which two expressions count as the same: case and runs of blanks are levelled, so
// "p.Name" equals "P.NAME", but "A+B" and "A + B" still differ.
QString normalized(const QString& expression) { return expression.simplified().toUpper(); }

}  // namespace

// Judges the statement alone; build can still throw for a field its select list lacks.
bool RefinedStatement::isRefinable(const QString& sql) { return parse(sql).has_value(); }

std::optional<QString> RefinedStatement::build(const QString& sql, SqlDialect dialect, const DataSetRefinement& refinement) {
  const std::optional<Parsed> parsed = parse(sql);
  if (!parsed) return std::nullopt;
  const Parsed& p = *parsed;
  const qsizetype bodyEnd = p.orderBegin >= 0 ? p.orderBegin : sql.size();

  // Stops before any WHERE, because that clause is written anew below.
  QString out = sql.left(p.whereBegin >= 0 ? p.whereBegin : bodyEnd).trimmed();
  QStringList matches;
  // The match fields are looked up only when there is a text, so an unknown one goes unnoticed
  // while the search is empty.
  if (!refinement.text.isEmpty())
    for (const QString& field : refinement.matchFields) matches << matchOf(expressionOf(p, field), dialect);
  // The 5 skips the word WHERE itself.
  const QString condition = p.whereBegin >= 0 ? sql.mid(p.whereBegin + 5, bodyEnd - p.whereBegin - 5).trimmed() : QString();
  // AND binds tighter than OR, so both halves need parentheses. Without them, "A = 1 OR B = 2"
  // plus a search would let every row with A = 1 through.
  if (!condition.isEmpty() && !matches.isEmpty())
    out += QStringLiteral("\nWHERE (%1)\n  AND (%2)").arg(condition, matches.join(QStringLiteral(" OR ")));
  else if (!condition.isEmpty())
    out += QStringLiteral("\nWHERE ") + condition;
  else if (!matches.isEmpty())
    out += QStringLiteral("\nWHERE ") + matches.join(QStringLiteral(" OR "));

  if (refinement.orderField.isEmpty()) {
    if (p.orderBegin >= 0) out += QLatin1Char('\n') + sql.mid(p.orderBegin).trimmed();
    return out;
  }
  const QString chosen = expressionOf(p, refinement.orderField);
  QStringList order{chosen + (refinement.descending ? QStringLiteral(" DESC") : QString())};
  QStringList ordered{normalized(chosen)};
  // The statement's own order follows as tie-breaker, without the chosen column and with
  // directions reversed when descending is asked. "ORDER BY NAME, CODE DESC" refined to PRICE
  // descending becomes PRICE DESC, NAME DESC, CODE.
  for (const OrderItem& item : p.order)
    if (!ordered.contains(normalized(item.expression))) {
      ordered << normalized(item.expression);
      order << item.expression + ((item.descending != refinement.descending) ? QStringLiteral(" DESC") : QString());
    }
  // The rest of a DISTINCT list follows in the same direction: its rows then come from one walk of
  // an index in the order the DISTINCT needs (PostgreSQL would otherwise sort them all first).
  if (p.distinct)
    for (const Item& item : p.items)
      if (!ordered.contains(normalized(item.expression))) {
        // For example, SELECT DISTINCT CODE, NAME ordered by NAME ends in ORDER BY NAME, CODE.
        ordered << normalized(item.expression);
        order << item.expression + (refinement.descending ? QStringLiteral(" DESC") : QString());
      }
  out += QStringLiteral("\nORDER BY ") + order.join(QStringLiteral(", "));
  return out;
}
