/*
 * Turns the filters of a report definition into pairs of label and text. Each operand is first
 * resolved to a Cell, from a parameter or from the first row, and the filter's kind then decides
 * how the cells are worded. An unset bound becomes a null cell, which the wording treats as no
 * restriction.
 */
#include "AppliedFilters.h"

#include "BranchList.h"
#include "CellFormat.h"

namespace {

const QString kNoRestriction = QStringLiteral("Sem restrição");

// An operand's value: the bound parameter, else the first row's field.
Cell operandValue(const QString& operand, const ReportDefinition& definition, const TReportParams& params,
                  const RowSchema& schema, const Row* firstRow, const TReportParams* shown) {
  // A name the definition declares as a parameter never falls through to the row, even when it has
  // no value.
  if (definition.param(operand)) {
    const QString name = definition.param(operand)->name;
    const TReportParam* p = params.find(name);
    // The run's own value wins; the screen's value is consulted only where the run left the
    // parameter unset.
    if ((!p || !p->isSet()) && shown) p = shown->find(name);
    if (!p || !p->isSet()) return Cell::null();
    if (p->holdsDateTime()) return Cell::ofDate(p->AsDateTime());
    return Cell::ofText(p->AsString());
  }
  const int field = schema.indexOf(operand);
  if (field < 0 || !firstRow) return Cell::null();
  return (*firstRow)[static_cast<size_t>(field)];
}

// The date editors give day zero for an empty editor, so that date means no bound as well.
bool isEmpty(const Cell& c) {
  switch (c.kind) {
    case Cell::Kind::Null: return true;
    case Cell::Kind::Text: return c.text.trimmed().isEmpty();
    case Cell::Kind::Date: return c.number == 0;
    // Zero is a real value for a number, unlike for a date.
    case Cell::Kind::Number: return false;
  }
  return true;
}

QString shown(const Cell& c) { return CellFormat::natural(c).trimmed(); }

// One open end gives "a partir de X" or "até Y"; two open ends give the same text as an empty
// single value.
QString range(const Cell& from, const Cell& to) {
  const bool noFrom = isEmpty(from), noTo = isEmpty(to);
  if (noFrom && noTo) return kNoRestriction;
  if (noTo) return QStringLiteral("a partir de ") + shown(from);
  if (noFrom) return QStringLiteral("até ") + shown(to);
  return QStringLiteral("%1 a %2").arg(shown(from), shown(to));
}

QString allOrList(const Cell& flag, const Cell& list) {
  // The flag "T" wins over whatever the list holds.
  if (flag.kind == Cell::Kind::Text && flag.text == QStringLiteral("T")) return QStringLiteral("Todas");
  QStringList codes = BranchList::parse(list.kind == Cell::Kind::Text ? list.text : QString());
  codes.removeDuplicates();  // the rows are those of each branch once, however often it is named
  return codes.isEmpty() ? QStringLiteral("Nenhuma") : codes.join(QStringLiteral(", "));
}

}  // namespace

QList<QPair<QString, QString>> AppliedFilters::describe(const ReportDefinition& definition, const TReportParams& params,
                                                        const RowSchema& schema, const Row* firstRow,
                                                        const TReportParams* shown) {
  QList<QPair<QString, QString>> lines;
  for (const ReportFilter& f : definition.layout.filters) {
    QList<Cell> values;
    for (const QString& operand : f.operands) values << operandValue(operand, definition, params, schema, firstRow, shown);
    QString text;
    switch (f.kind) {
      // AllOrList and Range read two operands and Value reads one, so a definition must supply
      // that many.
      case ReportFilter::Kind::AllOrList: text = allOrList(values[0], values[1]); break;
      case ReportFilter::Kind::Range: text = range(values[0], values[1]); break;
      // The parameter named shown hides the helper of that name here, so the cell is formatted
      // directly.
      case ReportFilter::Kind::Value: text = isEmpty(values[0]) ? kNoRestriction : CellFormat::natural(values[0]); break;
    }
    lines.push_back({f.label, text});
  }
  return lines;
}
