/*
 * Writes the report to a device as text lines while it is being walked. Constructing the sink
 * already writes the title, filters and captions; the header, detail, footer and summary calls
 * then append in the order they arrive. Call finish last, since write failures are reported only
 * there.
 */
#include "CsvSink.h"

#include "CellFormat.h"
#include "ReportError.h"
#include "TotalsLines.h"

namespace {
constexpr QChar kSeparator = u';';
}

// The apostrophe is limited to values from the data: "=1+1" goes out as '=1+1, while a;b is merely
// quoted.
QString CsvSink::field(const QString& text, bool fromData) {
  const bool formula =
      fromData && !text.isEmpty() &&
      (text[0] == u'=' || text[0] == u'+' || text[0] == u'-' || text[0] == u'@' || text[0] == u'\t' || text[0] == u'\r');
  // One pass over the text decides: most fields go out as they are, without a copy.
  bool quote = false;
  for (const QChar c : text) {
    if (c == kSeparator || c == u'"' || c == u'\n' || c == u'\r') {
      quote = true;
      break;
    }
  }
  // Outer spaces are kept by quoting; behind an apostrophe a leading tab is no longer at the edge.
  if (!quote && !text.isEmpty()) quote = (formula ? false : text.front().isSpace()) || text.back().isSpace();
  if (!formula && !quote) return text;
  // The apostrophe goes in before quoting, so it ends up inside the quotes.
  QString value = formula ? u'\'' + text : text;
  if (!quote) return value;
  value.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return u'"' + value + u'"';
}

CsvSink::CsvSink(const CompiledLayout& layout, const ReportHeading& heading, QIODevice& out)
    : layout_(layout), device_(out), out_(&out) {
  // Both settings must precede the first write, since the byte order mark opens the output.
  out_.setEncoding(QStringConverter::Utf8);
  out_.setGenerateByteOrderMark(true);
  writeLine({field(heading.title, false)});
  for (const auto& [label, value] : heading.filters) writeLine({field(label, false), field(value, true)});
  writeLine({field(heading.issued, false)});
  writeLine({});
  QStringList captions;
  for (const auto& c : layout_.columns()) captions << field(c.def->caption, false);
  writeLine(captions);
}

void CsvSink::writeLine(const QStringList& fields) { out_ << fields.join(kSeparator) << "\r\n"; }

void CsvSink::groupHeader(int level, const Row& firstRow) {
  const RowTemplate& header = layout_.groups()[static_cast<size_t>(level)].header;
  if (!header.isEmpty()) writeLine({field(header.render(firstRow, layout_), true)});
}

void CsvSink::detail(const Row& row) {
  bool first = true;
  for (const auto& c : layout_.columns()) {
    const Cell& cell = row[static_cast<size_t>(c.field)];
    if (!first) out_ << kSeparator;
    first = false;
    // Only text cells count as data here, so a number such as -5,00 gets no apostrophe and still
    // reads as a number.
    out_ << field(CellFormat::cell(cell, c.def->format, c.def->decimals, CellFormat::Grouping::Plain),
                  cell.kind == Cell::Kind::Text);
  }
  out_ << "\r\n";
}

void CsvSink::writeTotals(const TotalsLine& line) {
  QStringList fields;
  const auto& columns = layout_.columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    const CompiledColumn& c = columns[i];
    if (!line.showsColumn(i)) {
      fields << QString();
      continue;
    }
    // A count is whole, whatever decimals its column has.
    const int decimals = c.def->total == ColumnTotal::Count ? 0 : c.def->decimals;
    fields << CellFormat::cell(line.totals->totalOf(c), ColumnFormat::Number, decimals, CellFormat::Grouping::Plain);
  }
  // The label takes the first cell only when no total stands there.
  if (!fields.isEmpty() && !line.showsColumn(0)) fields[0] = field(line.label, true);
  writeLine(fields);
}

void CsvSink::groupFooter(int level, const Row& lastRow, const Totals& totals) {
  for (const TotalsLine& line : TotalsLines::ofGroup(layout_, level, lastRow, totals)) writeTotals(line);
}

void CsvSink::summary(const Totals& totals) {
  for (const TotalsLine& line : TotalsLines::ofReport(layout_, totals)) writeTotals(line);
}

void CsvSink::finish() {
  // Flushing first sends the buffered text to the device, so the status covers the last writes
  // too.
  out_.flush();
  if (out_.status() != QTextStream::Ok)
    throw ReportError(QStringLiteral("cannot write the CSV: ") + device_.errorString(),
                      QStringLiteral("Não foi possível gravar o CSV: ") + device_.errorString());
}
