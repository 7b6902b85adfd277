/*
 * Turns the bytes of a report definition into a ReportDefinition, or into one error with its line.
 * The content is split into numbered lines, and consume sends each to the section open at that
 * moment, whose handler writes into def_. Names that may refer to something further down are only
 * stored with their line numbers; finish checks them once the last section is closed. The first
 * problem found throws ParseFailure, which parse turns into a ReportLoadError, so no half-read
 * definition reaches the caller.
 */
#include "ReportDefinitionParser.h"

#include "SqlDialect.h"
#include "SqlParameters.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <optional>

namespace {

struct ParseFailure {
  int line;
  QString message;
};

[[noreturn]] void fail(int line, const QString& message) { throw ParseFailure{line, message}; }

QString quoted(const QString& text) { return u'"' + text + u'"'; }

// ASCII letters, digits and underscore, not starting with a digit; empty text and accented names
// do not pass.
bool isIdentifier(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
  return re.match(text).hasMatch();
}

// The canonical spellings. openSection stores the name from this list, so the rest of the parser
// can compare section names exactly.
const QStringList& sectionNames() {
  static const QStringList names = {QStringLiteral("Report"), QStringLiteral("Parameters"), QStringLiteral("Filters"),
                                    QStringLiteral("SQL"),    QStringLiteral("Computed"),   QStringLiteral("Columns"),
                                    QStringLiteral("Group"),  QStringLiteral("Summary"),    QStringLiteral("Chart")};
  return names;
}

// Taken from sqlDialectName so that the keys of sqlByDialect have that function's spelling. The
// unknown-dialect message in openSection writes the names out by itself and has to be kept in step
// with this list.
const QStringList& dialectNames() {
  static const QStringList names = {sqlDialectName(SqlDialect::SQLite), sqlDialectName(SqlDialect::InterBase),
                                    sqlDialectName(SqlDialect::PostgreSQL)};
  return names;
}

qsizetype indexOfIgnoringCase(const QStringList& list, const QString& text) {
  for (qsizetype i = 0; i < list.size(); ++i)
    if (list[i].compare(text, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

struct SectionHeader {
  QString name;
  QString argument;
};

// "[Name]" or "[Name Argument]"; nullopt when the line is no section header at all.
std::optional<SectionHeader> sectionHeader(const QString& line) {
  // The lazy second group leaves out blanks before the bracket: "[ SQL  SQLite ]" gives "SQL" and
  // "SQLite". Text after the closing bracket makes the line no header.
  static const QRegularExpression re(QStringLiteral("^\\s*\\[\\s*([A-Za-z]+)(?:\\s+([^\\]]*?))?\\s*\\]\\s*$"));
  const auto match = re.match(line);
  if (!match.hasMatch()) return std::nullopt;
  return SectionHeader{match.captured(1), match.captured(2)};
}

// One text line of the file with its 1-based number.
struct Line {
  int number;
  QString text;
};

// Splitting the raw bytes first is sound because a newline byte never occurs inside a multi-byte
// UTF-8 sequence, and it lets a decoding error name its line.
QList<Line> splitLines(const QByteArray& content) {
  QList<Line> lines;
  const QList<QByteArray> raw = content.split('\n');
  for (qsizetype i = 0; i < raw.size(); ++i) {
    QByteArray bytes = raw[i];
    if (bytes.endsWith('\r')) bytes.chop(1);
    if (i == 0 && bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // A fresh decoder per line keeps an error from carrying over to the next one. Assigning to a
    // QString runs the decoding, so hasError has to be read after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) fail(static_cast<int>(i + 1), QStringLiteral("o texto não está em UTF-8 válido"));
    lines.push_back({static_cast<int>(i + 1), std::move(text)});
  }
  // Content ending in a newline yields one extra empty piece, which is no line of the file. Empty
  // content therefore gives no lines at all, and finish reports the absent [Report].
  if (!lines.isEmpty() && lines.back().text.isEmpty()) lines.pop_back();
  return lines;
}

// A "#" counts only as the first non-blank character; later in a line it is part of the value.
bool isBlankOrComment(const QString& text) {
  const QString trimmed = text.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

// The words of a value separated by blanks.
QStringList words(const QString& value) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  return value.split(blanks, Qt::SkipEmptyParts);
}

// Checks only the form of the placeholders, not whether the fields exist. The variable open holds
// the position of the unclosed brace, or -1. "{A} - {B}" passes; "{A{B}" fails at the second "{",
// "A}" at the "}", and "{}" because an empty name is no identifier.
void checkTemplate(const QString& text, int line) {
  qsizetype open = -1;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'{') {
      if (open >= 0) fail(line, QStringLiteral("modelo com \"{\" sem \"}\": ") + text);
      open = i;
    } else if (text[i] == u'}') {
      if (open < 0) fail(line, QStringLiteral("modelo com \"}\" sem \"{\": ") + text);
      if (!isIdentifier(text.mid(open + 1, i - open - 1)))
        fail(line, QStringLiteral("campo inválido no modelo: ") + text.mid(open, i - open + 1));
      open = -1;
    }
  }
  if (open >= 0) fail(line, QStringLiteral("modelo com \"{\" sem \"}\": ") + text);
}

// Good for one run: the state gathered from the lines is not reset, and run moves def_ out at the
// end.
class Parser {
 public:
  Parser(const QString& filePath, const QString& code) {
    def_.filePath = filePath;
    def_.code = code;
  }

  ReportDefinition run(const QByteArray& content) {
    const QList<Line> lines = splitLines(content);
    for (const Line& line : lines) consume(line);
    // No header follows the last section, so it is closed here; otherwise a final SQL block would
    // not be stored and a final group without Key would pass.
    closeSection();
    finish();
    return std::move(def_);
  }

 private:
  struct Section {
    QString name;      // as in sectionNames()
    QString argument;  // dialect, group name
    int line = 0;
    // Keys already seen, in lower case. The set starts empty with each section, so two groups may
    // both have a Header.
    QSet<QString> keys;
    // One entry for each line after the header, blank ones included; closeSection relies on this
    // to work out line numbers.
    QStringList sqlLines;
  };

  // The order of the tests matters: headers first, then SQL text, and only then blank lines and
  // comments, because inside SQL those must still take up a line.
  void consume(const Line& line) {
    const bool inSql = section_ && section_->name == QStringLiteral("SQL");
    const auto header = sectionHeader(line.text);
    // Inside an SQL block only a known section name ends the block, so SQL with brackets stays SQL.
    if (header && (!inSql || sectionNames().contains(header->name, Qt::CaseInsensitive))) {
      openSection(*header, line.number);
      return;
    }
    if (inSql) {
      // A "#" line is the file's comment, not SQL; it stays as an empty line so the SQL's line
      // numbers still match the file's.
      section_->sqlLines << (line.text.trimmed().startsWith(u'#') ? QString() : line.text);
      return;
    }
    if (isBlankOrComment(line.text)) return;
    if (!section_) fail(line.number, QStringLiteral("texto fora de uma seção"));
    // Columns are split at "|" and have no key, so they leave before the "=" test; a caption may
    // contain "=".
    if (section_->name == QStringLiteral("Columns")) {
      column(line);
      return;
    }
    // Only the first "=" separates, so "Title = A = B" has the value "A = B".
    const qsizetype eq = line.text.indexOf(u'=');
    // Covers a line without "=" (-1), one that starts with it (0) and one with only blanks before
    // it. An empty value passes here and is left to the key's handler.
    if (eq <= 0 || line.text.left(eq).trimmed().isEmpty()) fail(line.number, QStringLiteral("esperado \"chave = valor\""));
    const QString key = line.text.left(eq).trimmed();
    const QString value = line.text.mid(eq + 1).trimmed();
    // Tested before the handler runs, so handlers can count on a key coming once per section,
    // whatever its case. This is also what keeps parameter, filter and computed field names
    // unique.
    if (section_->keys.contains(key.toLower()))
      fail(line.number, QStringLiteral("chave %1 repetida na seção %2").arg(quoted(key), sectionLabel()));
    section_->keys.insert(key.toLower());
    keyValue(key, value, line.number);
  }

  QString sectionLabel() const {
    return section_->argument.isEmpty() ? u'[' + section_->name + u']'
                                        : QStringLiteral("[%1 %2]").arg(section_->name, section_->argument);
  }

  // Closes the previous section first, so its errors are reported ahead of those of the new
  // header. The new section becomes current only after its checks have passed.
  void openSection(const SectionHeader& header, int line) {
    closeSection();
    const qsizetype index = indexOfIgnoringCase(sectionNames(), header.name);
    // The header as the user wrote it, for the messages; s holds the canonical form.
    const QString full = header.argument.isEmpty() ? header.name : header.name + u' ' + header.argument;
    if (index < 0) fail(line, QStringLiteral("seção desconhecida [%1]").arg(full));
    Section s;
    s.name = sectionNames()[index];
    s.argument = header.argument;
    s.line = line;

    const bool takesArgument = s.name == QStringLiteral("Group") || s.name == QStringLiteral("SQL");
    if (!takesArgument && !s.argument.isEmpty()) fail(line, QStringLiteral("seção desconhecida [%1]").arg(full));
    if (s.name == QStringLiteral("Group") && !isIdentifier(s.argument))
      fail(line, QStringLiteral("nome de grupo inválido %1").arg(quoted(s.argument)));
    if (s.name == QStringLiteral("SQL") && !s.argument.isEmpty()) {
      const qsizetype d = indexOfIgnoringCase(dialectNames(), s.argument);
      if (d < 0)
        fail(line, QStringLiteral("dialeto desconhecido %1; use SQLite, InterBase ou PostgreSQL").arg(quoted(s.argument)));
      // Canonical spelling, used as the key in sqlByDialect.
      s.argument = dialectNames()[d];
    }
    // Lower case makes [Group A] and [Group a] the same section. A plain [SQL] and [SQL SQLite]
    // differ and may stand together, as may blocks for different dialects.
    const QString identity = s.name + u' ' + s.argument.toLower();
    if (seenSections_.contains(identity)) fail(line, QStringLiteral("seção [%1] repetida").arg(full));
    seenSections_.insert(identity);

    // Lines count from 1, so these members also tell whether the section was present: 0 means it
    // was not.
    if (s.name == QStringLiteral("Report")) reportLine_ = line;
    if (s.name == QStringLiteral("Columns")) columnsLine_ = line;
    if (s.name == QStringLiteral("Summary")) def_.layout.summary.present = true;
    if (s.name == QStringLiteral("Chart")) {
      def_.layout.chart.present = true;
      chartLine_ = line;
    }
    if (s.name == QStringLiteral("Group")) {
      ReportGroup group;
      group.name = s.argument;
      // Added as soon as the header is read, so groups.back() is the open group until another
      // [Group] begins. Groups keep the order of the file.
      def_.layout.groups.push_back(group);
    }
    section_ = s;
  }

  // Stores a finished SQL block and checks that a group got its keys. Does nothing when no section
  // is open, as before the first header.
  void closeSection() {
    if (!section_) return;
    if (section_->name == QStringLiteral("SQL")) {
      QStringList body = section_->sqlLines;
      while (!body.isEmpty() && body.back().trimmed().isEmpty()) body.pop_back();
      int first = section_->line + 1;
      while (!body.isEmpty() && body.front().trimmed().isEmpty()) {
        body.pop_front();
        ++first;
      }
      if (body.isEmpty()) fail(section_->line, QStringLiteral("bloco SQL vazio"));
      const QString text = body.join(u'\n');
      // The general block has an empty dialect. The list keeps the text together with its position
      // so that checkSource can turn an offset into a line.
      sqlBlocks_.push_back({section_->argument, text, first, section_->line});
      if (section_->argument.isEmpty())
        def_.source.sql = text;
      else
        def_.source.sqlByDialect.insert(section_->argument, text);
    }
    if (section_->name == QStringLiteral("Group") && def_.layout.groups.back().keys.isEmpty())
      fail(section_->line, QStringLiteral("falta a chave Key no grupo %1").arg(section_->argument));
    section_.reset();
  }

  // Needs an open section, since sectionLabel reads it.
  [[noreturn]] void unknownKey(const QString& key, int line) {
    fail(line, QStringLiteral("chave desconhecida %1 na seção %2").arg(quoted(key), sectionLabel()));
  }

  static bool is(const QString& key, const char* name) { return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; }

  // SQL and Columns have no branch because consume handles their lines before it gets here.
  void keyValue(const QString& key, const QString& value, int line) {
    const QString& name = section_->name;
    if (name == QStringLiteral("Report")) return reportKey(key, value, line);
    if (name == QStringLiteral("Parameters")) return parameter(key, value, line);
    if (name == QStringLiteral("Filters")) return filter(key, value, line);
    if (name == QStringLiteral("Computed")) return computed(key, value, line);
    if (name == QStringLiteral("Group")) return groupKey(def_.layout.groups.back(), key, value, line);
    if (name == QStringLiteral("Summary")) return summaryKey(key, value, line);
    if (name == QStringLiteral("Chart")) return chartKey(key, value, line);
  }

  void reportKey(const QString& key, const QString& value, int line) {
    if (is(key, "Title")) {
      if (value.isEmpty()) fail(line, QStringLiteral("título vazio"));
      def_.title = value;
    } else if (is(key, "Orientation")) {
      if (is(value, "Portrait"))
        def_.layout.orientation = ReportOrientation::Portrait;
      else if (is(value, "Landscape"))
        def_.layout.orientation = ReportOrientation::Landscape;
      else
        fail(line, QStringLiteral("orientação desconhecida %1; use Portrait ou Landscape").arg(quoted(value)));
    } else if (is(key, "Source")) {
      // Splitting into words accepts any run of blanks between "DataSet" and the name, and rejects
      // anything after it.
      const QStringList w = words(value);
      if (w.size() == 1 && is(w[0], "SQL")) {
        def_.source.kind = ReportSource::Kind::Sql;
      } else if (w.size() == 2 && is(w[0], "DataSet") && isIdentifier(w[1])) {
        def_.source.kind = ReportSource::Kind::DataSet;
        def_.source.dataSetName = w[1];
      } else {
        fail(line, QStringLiteral("origem desconhecida %1; use SQL ou DataSet <nome>").arg(quoted(value)));
      }
      sourceLine_ = line;
    } else {
      unknownKey(key, line);
    }
  }

  void parameter(const QString& key, const QString& value, int line) {
    if (!isIdentifier(key)) fail(line, QStringLiteral("nome de parâmetro inválido %1").arg(quoted(key)));
    ReportParamDecl decl;
    decl.name = key;
    if (is(value, "Text")) {
      decl.type = ReportParamType::String;
    } else if (is(value, "List")) {
      decl.type = ReportParamType::String;
      decl.isList = true;
    } else if (is(value, "Date")) {
      decl.type = ReportParamType::DateTime;
    } else if (is(value, "Number")) {
      decl.type = ReportParamType::Float;
    } else if (is(value, "Integer")) {
      decl.type = ReportParamType::Integer;
    } else {
      fail(line, QStringLiteral("tipo de parâmetro desconhecido %1; use Text, List, Date, Number ou Integer").arg(quoted(value)));
    }
    def_.params.push_back(decl);
  }

  void filter(const QString& key, const QString& value, int line) {
    QStringList w = words(value);
    if (w.isEmpty()) fail(line, QStringLiteral("filtro %1 sem tipo; use AllOrList, Range ou Value").arg(quoted(key)));
    // Takes the type off the front, so that w is left with the operands alone and its size can be
    // compared with the number required.
    const QString kind = w.takeFirst();
    ReportFilter f;
    f.label = key;
    qsizetype operands = 0;
    if (is(kind, "AllOrList")) {
      f.kind = ReportFilter::Kind::AllOrList;
      operands = 2;
    } else if (is(kind, "Range")) {
      f.kind = ReportFilter::Kind::Range;
      operands = 2;
    } else if (is(kind, "Value")) {
      f.kind = ReportFilter::Kind::Value;
      operands = 1;
    } else {
      fail(line, QStringLiteral("tipo de filtro desconhecido %1; use AllOrList, Range ou Value").arg(quoted(kind)));
    }
    if (w.size() != operands) fail(line, QStringLiteral("o filtro %1 precisa de %2 operando(s)").arg(kind).arg(operands));
    for (const QString& operand : std::as_const(w))
      if (!isIdentifier(operand)) fail(line, QStringLiteral("operando inválido %1").arg(quoted(operand)));
    f.operands = w;
    def_.layout.filters.push_back(f);
    // Grows together with layout.filters; checkFilters uses the same index for both.
    filterLines_.push_back(line);
  }

  void computed(const QString& key, const QString& value, int line) {
    if (!isIdentifier(key)) fail(line, QStringLiteral("nome de campo calculado inválido %1").arg(quoted(key)));
    const QStringList w = words(value);
    // The size is tested first, so w[0] to w[2] are read only when they exist. Whether the two
    // fields exist is not checked in this parser.
    if (w.size() != 3 || !is(w[0], "Percent") || !isIdentifier(w[1]) || !isIdentifier(w[2]))
      fail(line, QStringLiteral("fórmula desconhecida %1; use Percent <numerador> <denominador>").arg(quoted(value)));
    def_.layout.computed.push_back({key, w[1], w[2]});
  }

  void column(const Line& line) {
    const QStringList cells = line.text.split(u'|');
    // Total may be left out. "A | B | 10 | Text" has four cells; a closing "|" adds an empty
    // fifth, which means no total. A caption cannot contain "|".
    if (cells.size() < 4 || cells.size() > 5)
      fail(line.number,
           QStringLiteral("coluna com %1 campo(s); esperado Campo | Título | Largura | Formato | Total").arg(cells.size()));
    ReportColumn c;
    c.field = cells[0].trimmed();
    if (!isIdentifier(c.field)) fail(line.number, QStringLiteral("nome de campo inválido %1").arg(quoted(c.field)));
    // Field names are unique regardless of case, so the search in checkColumns can match only one
    // column.
    for (const auto& other : std::as_const(def_.layout.columns))
      if (other.field.compare(c.field, Qt::CaseInsensitive) == 0)
        fail(line.number, QStringLiteral("coluna %1 repetida").arg(c.field));
    c.caption = cells[1].trimmed();
    bool ok = false;
    c.width = cells[2].trimmed().toInt(&ok);
    if (!ok || c.width < 1 || c.width > 200)
      fail(line.number, QStringLiteral("largura inválida %1; use um inteiro de 1 a 200").arg(quoted(cells[2].trimmed())));
    // Must come before total, which checks the total against the format set here.
    format(c, cells[3].trimmed(), line.number);
    if (cells.size() == 5) total(c, cells[4].trimmed(), line.number);
    def_.layout.columns.push_back(c);
    columnLines_.push_back(line.number);
  }

  static void format(ReportColumn& c, const QString& text, int line) {
    const QStringList w = words(text);
    // Throws through fail, so nothing after a call to it runs; for an empty cell this keeps w[0]
    // from being read.
    const auto bad = [&] {
      fail(line, QStringLiteral("formato desconhecido %1; use Text, Integer, Date ou Number <casas>").arg(quoted(text)));
    };
    if (w.isEmpty()) bad();
    if (w.size() == 1 && is(w[0], "Text")) {
      c.format = ColumnFormat::Text;
    } else if (w.size() == 1 && is(w[0], "Integer")) {
      c.format = ColumnFormat::Integer;
    } else if (w.size() == 1 && is(w[0], "Date")) {
      c.format = ColumnFormat::Date;
    } else if (is(w[0], "Number") && w.size() <= 2) {
      c.format = ColumnFormat::Number;
      // "Number" alone means two decimals, "Number 0" none; "Number 7" is rejected, as the limit
      // is 6.
      c.decimals = 2;
      if (w.size() == 2) {
        bool ok = false;
        c.decimals = w[1].toInt(&ok);
        if (!ok || c.decimals < 0 || c.decimals > 6) bad();
      }
    } else {
      bad();
    }
  }

  static void total(ReportColumn& c, const QString& text, int line) {
    if (text.isEmpty())
      c.total = ColumnTotal::None;
    else if (is(text, "Sum"))
      c.total = ColumnTotal::Sum;
    else if (is(text, "Count"))
      c.total = ColumnTotal::Count;
    else if (is(text, "Ratio"))
      c.total = ColumnTotal::Ratio;
    else
      fail(line, QStringLiteral("total desconhecido %1; use Sum, Count ou Ratio").arg(quoted(text)));
    // Count works with any format because it needs no numeric value; Sum and Ratio need Number or
    // Integer.
    if ((c.total == ColumnTotal::Sum || c.total == ColumnTotal::Ratio) && c.format != ColumnFormat::Number &&
        c.format != ColumnFormat::Integer)
      fail(line, QStringLiteral("o total %1 pede uma coluna numérica").arg(text));
  }

  // Shared by groups and the summary. Callers pass only Breakdown or BreakdownLabel, so the else
  // branch is the label.
  void breakdownKey(ReportBreakdown& b, const QString& key, const QString& value, int line) {
    if (is(key, "Breakdown")) {
      if (!isIdentifier(value)) fail(line, QStringLiteral("nome de campo inválido %1").arg(quoted(value)));
      b.field = value;
    } else {
      checkTemplate(value, line);
      b.label = value;
    }
  }

  // "Totals = CUSTO, TOTAL": fields that must be columns with a total, checked once all are read.
  QStringList totalsList(const QString& value, int line) {
    QStringList fields;
    // Empty pieces are dropped, so "A,,B" gives A and B, but a piece of blanks, as in "A, ,B",
    // fails as an invalid name.
    for (const QString& f : value.split(u',', Qt::SkipEmptyParts)) {
      if (!isIdentifier(f.trimmed())) fail(line, QStringLiteral("nome de campo inválido %1").arg(quoted(f.trimmed())));
      fields << f.trimmed();
      // Kept for checkColumns, because [Columns] may come after the section that names its totals.
      totalsLines_.push_back({f.trimmed(), line});
    }
    return fields;
  }

  void groupKey(ReportGroup& group, const QString& key, const QString& value, int line) {
    if (is(key, "Totals")) {
      group.totals = totalsList(value, line);
    } else if (is(key, "Key")) {
      const QStringList keys = value.split(u',', Qt::SkipEmptyParts);
      for (const QString& k : keys) {
        if (!isIdentifier(k.trimmed())) fail(line, QStringLiteral("nome de campo inválido %1").arg(quoted(k.trimmed())));
        group.keys << k.trimmed();
      }
      // Reached with an empty value or one of commas only. A group with no Key line at all is
      // caught by closeSection.
      if (group.keys.isEmpty()) fail(line, QStringLiteral("falta a chave Key no grupo %1").arg(group.name));
    } else if (is(key, "Header") || is(key, "Footer")) {
      checkTemplate(value, line);
      (is(key, "Header") ? group.header : group.footer) = value;
    } else if (is(key, "Breakdown") || is(key, "BreakdownLabel")) {
      breakdownKey(group.breakdown, key, value, line);
    } else {
      unknownKey(key, line);
    }
  }

  void summaryKey(const QString& key, const QString& value, int line) {
    auto& summary = def_.layout.summary;
    if (is(key, "Label")) {
      checkTemplate(value, line);
      summary.label = value;
    } else if (is(key, "Totals")) {
      summary.totals = totalsList(value, line);
    } else if (is(key, "Breakdown") || is(key, "BreakdownLabel")) {
      breakdownKey(summary.breakdown, key, value, line);
    } else {
      unknownKey(key, line);
    }
  }

  void chartKey(const QString& key, const QString& value, int line) {
    auto& chart = def_.layout.chart;
    if (is(key, "Kind")) {
      // Pareto is the one kind accepted, so the value is checked and not stored.
      if (!is(value, "Pareto")) fail(line, QStringLiteral("tipo de gráfico desconhecido %1; use Pareto").arg(quoted(value)));
    } else if (is(key, "Group")) {
      // Stored unchecked, since the group may be defined further down; checkChart looks it up.
      chart.group = value;
      chartGroupLine_ = line;
    } else if (is(key, "Value") || is(key, "Class")) {
      if (!isIdentifier(value)) fail(line, QStringLiteral("nome de campo inválido %1").arg(quoted(value)));
      (is(key, "Value") ? chart.valueField : chart.classField) = value;
    } else if (is(key, "Title")) {
      checkTemplate(value, line);
      chart.title = value;
    } else {
      unknownKey(key, line);
    }
  }

  // Checks that need the whole file.
  void finish() {
    if (reportLine_ == 0) fail(0, QStringLiteral("falta a seção [Report]"));
    if (def_.title.isEmpty()) fail(reportLine_, QStringLiteral("falta a chave Title na seção [Report]"));
    checkSource();
    checkFilters();
    checkColumns();
    checkChart();
  }

  void checkSource() {
    // Without a Source key there is no line to point at, so the error goes to the [Report] header.
    const int sourceLine = sourceLine_ ? sourceLine_ : reportLine_;
    if (def_.source.kind == ReportSource::Kind::DataSet) {
      if (!sqlBlocks_.isEmpty()) fail(sqlBlocks_.front().headerLine, QStringLiteral("um relatório de DataSet não tem bloco SQL"));
      return;
    }
    if (sqlBlocks_.isEmpty()) fail(sourceLine, QStringLiteral("o relatório lê do SQL mas não tem bloco [SQL]"));
    // Goes through the general block and each dialect's block, so an undeclared parameter is found
    // even in SQL for a database not in use.
    for (const auto& block : std::as_const(sqlBlocks_)) {
      for (const auto& ref : SqlParameters::find(block.text)) {
        if (def_.param(ref.name)) continue;
        const int line = block.firstLine + static_cast<int>(block.text.left(ref.offset).count(u'\n'));
        fail(line, QStringLiteral("o SQL usa o parâmetro :%1, que não está declarado em [Parameters]").arg(ref.name));
      }
    }
  }

  void checkFilters() {
    // With a data set as source, operands are not required to be declared parameters.
    if (def_.source.kind != ReportSource::Kind::Sql) return;
    for (qsizetype i = 0; i < def_.layout.filters.size(); ++i)
      for (const QString& operand : std::as_const(def_.layout.filters[i].operands))
        if (!def_.param(operand))
          fail(filterLines_[i], QStringLiteral("o filtro %1 usa %2, que não está declarado em [Parameters]")
                                    .arg(quoted(def_.layout.filters[i].label), operand));
  }

  void checkColumns() {
    if (columnsLine_ == 0) fail(0, QStringLiteral("falta a seção [Columns]"));
    if (def_.layout.columns.isEmpty()) fail(columnsLine_, QStringLiteral("a seção [Columns] não tem colunas"));
    for (const auto& total : std::as_const(totalsLines_)) {
      // Named references, not a structured binding: clang 14 cannot capture a binding in a lambda.
      const QString& field = total.first;
      const int line = total.second;
      const auto& columns = def_.layout.columns;
      const auto it = std::find_if(columns.begin(), columns.end(),
                                   [&](const ReportColumn& c) { return c.field.compare(field, Qt::CaseInsensitive) == 0; });
      // Being a column is not enough: the column must also have a total of its own.
      if (it == columns.end() || it->total == ColumnTotal::None)
        fail(line, QStringLiteral("Totals cita %1, que não é uma coluna com total").arg(field));
    }
    for (qsizetype i = 0; i < def_.layout.columns.size(); ++i) {
      const auto& c = def_.layout.columns[i];
      if (c.total != ColumnTotal::Ratio) continue;
      // A ratio needs the numerator and denominator that a [Computed] entry names, so an ordinary
      // field cannot have this total.
      const bool isComputed = std::any_of(def_.layout.computed.begin(), def_.layout.computed.end(), [&](const ReportComputed& k) {
        return k.name.compare(c.field, Qt::CaseInsensitive) == 0;
      });
      if (!isComputed) fail(columnLines_[i], QStringLiteral("o total Ratio só vale para um campo de [Computed]"));
    }
  }

  void checkChart() {
    const auto& chart = def_.layout.chart;
    if (!chart.present) return;
    if (chart.valueField.isEmpty()) fail(chartLine_, QStringLiteral("falta a chave Value na seção [Chart]"));
    if (chart.classField.isEmpty()) fail(chartLine_, QStringLiteral("falta a chave Class na seção [Chart]"));
    // The group is optional; Value and Class are not.
    if (chart.group.isEmpty()) return;
    const auto& groups = def_.layout.groups;
    // Unlike field names, the group name must match in case too.
    if (std::none_of(groups.begin(), groups.end(), [&](const ReportGroup& g) { return g.name == chart.group; }))
      fail(chartGroupLine_, QStringLiteral("o gráfico usa o grupo %1, que não existe").arg(quoted(chart.group)));
  }

  // A stored block after trimming. firstLine is where text begins, for errors inside the SQL;
  // headerLine is for errors about the block itself.
  struct SqlBlock {
    QString dialect;
    QString text;
    int firstLine;
    int headerLine;
  };

  ReportDefinition def_;
  // Empty before the first header and after closeSection.
  std::optional<Section> section_;
  QSet<QString> seenSections_;
  QList<SqlBlock> sqlBlocks_;
  QList<int> filterLines_;
  // Parallel to layout.columns, entry for entry; a column is added to both or to neither.
  QList<int> columnLines_;
  // The field named and the line of its Totals key, for groups and summary alike.
  QList<QPair<QString, int>> totalsLines_;
  int reportLine_ = 0;
  int sourceLine_ = 0;
  int columnsLine_ = 0;
  int chartLine_ = 0;
  int chartGroupLine_ = 0;
};

}  // namespace

// Only ParseFailure becomes a ReportLoadError; other exceptions pass through to the caller.
std::variant<ReportDefinition, ReportLoadError> ReportDefinitionParser::parse(const QByteArray& content, const QString& filePath,
                                                                              const QString& code) {
  try {
    return Parser(filePath, code).run(content);
  } catch (const ParseFailure& failure) {
    return ReportLoadError{filePath, failure.line, failure.message};
  }
}
