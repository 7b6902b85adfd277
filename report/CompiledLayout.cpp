/*
 * Binds a report layout to the fields a data source has, so that names are resolved once, at
 * construction, and rows are then read by index. The constructor's order matters: computed fields,
 * columns, groups, summary and chart, since later steps look things up in what earlier ones
 * stored. During a run, complete adds the percentages to a source row, and templates render the
 * row through formatField.
 */
#include "CompiledLayout.h"

#include "CellFormat.h"
#include "ReportError.h"

#include <algorithm>

namespace {
[[noreturn]] void missingField(const QString& title, const QString& field, const QString& usedBy) {
  throw ReportError(
      QStringLiteral("report \"%1\" uses field %2 (%3), which the report's data does not have").arg(title, field, usedBy),
      QStringLiteral("O relatório \"%1\" usa o campo %2 (%3), que os dados do relatório não têm.").arg(title, field, usedBy));
}

// A zero denominator yields 0 rather than infinity or NaN; 30 of 120 gives 25.
double percent(double numerator, double denominator) { return denominator == 0 ? 0.0 : 100.0 * numerator / denominator; }
}  // namespace

// Splits the text into literals and resolved references: "Loja {NOME}!" gives the literal "Loja ",
// the index of NOME and the literal "!". An empty text gives no parts, which is what isEmpty
// reports.
RowTemplate::RowTemplate(const QString& text, const RowSchema& schema, const QString& reportTitle, bool allowCount) {
  qsizetype i = 0;
  while (i < text.size()) {
    const qsizetype open = text.indexOf(u'{', i);
    if (open < 0) {
      parts_.push_back({text.mid(i)});
      break;
    }
    if (open > i) parts_.push_back({text.mid(i, open - i)});
    const qsizetype close = text.indexOf(u'}', open);
    const QString name = text.mid(open + 1, close - open - 1);
    // With allowCount, {count} means the number passed to render, even if the data has a field of
    // that name; elsewhere it is looked up like any other field.
    if (allowCount && name == QStringLiteral("count")) {
      parts_.push_back({{}, -1, true});
    } else {
      const int field = schema.indexOf(name);
      if (field < 0) missingField(reportTitle, name, QStringLiteral("no texto \"%1\"").arg(text));
      parts_.push_back({{}, field});
    }
    i = close + 1;
  }
}

QString RowTemplate::render(const Row& row, const CompiledLayout& layout, qint64 count) const {
  QString out;
  for (const Part& part : parts_) {
    if (part.count)
      out += QString::number(count);
    else if (part.field >= 0)
      out += layout.formatField(row, part.field);
    else
      out += part.literal;
  }
  return out;
}

CompiledLayout::CompiledLayout(const ReportDefinition& definition, const QStringList& sourceFields)
    : def_(&definition), schema_(sourceFields) {
  const QString& title = definition.title;
  const ReportLayout& layout = definition.layout;
  // Sized before the first hint call, which writes by index; Any leaves the choice to the source.
  hints_.assign(static_cast<size_t>(schema_.sourceCount()), FieldHint::Any);

  for (const ReportComputed& c : layout.computed) {
    CompiledComputed k;
    k.numerator = require(c.numerator, QStringLiteral("no cálculo de %1").arg(c.name));
    k.denominator = require(c.denominator, QStringLiteral("no cálculo de %1").arg(c.name));
    hint(k.numerator, FieldHint::Number);
    hint(k.denominator, FieldHint::Number);
    // Added once its operands are resolved, so a later computed field can build on this one.
    k.field = schema_.addComputed(c.name);
    computed_.push_back(k);
  }

  // Only now does schema_ have its full size, with the computed fields in it.
  columnByField_.assign(static_cast<size_t>(schema_.size()), -1);
  auto sum = [this](int field) {
    if (std::find(summed_.begin(), summed_.end(), field) == summed_.end()) summed_.push_back(field);
  };
  for (const ReportColumn& c : layout.columns) {
    CompiledColumn col;
    col.def = &c;
    col.field = require(c.field, QStringLiteral("na coluna \"%1\"").arg(c.caption));
    switch (c.format) {
      case ColumnFormat::Number:
      case ColumnFormat::Integer: hint(col.field, FieldHint::Number); break;
      case ColumnFormat::Date: hint(col.field, FieldHint::Date); break;
      case ColumnFormat::Text: hint(col.field, FieldHint::Text); break;
    }
    if (c.total == ColumnTotal::Sum) sum(col.field);
    if (c.total == ColumnTotal::Ratio) {
      const auto it =
          std::find_if(computed_.begin(), computed_.end(), [&](const CompiledComputed& k) { return k.field == col.field; });
      // A ratio's total needs the sums of its operands: 1 of 2 and 1 of 8 make 2 of 10, which is
      // 20%, while adding the percentages would give 62.5.
      col.numerator = it->numerator;
      col.denominator = it->denominator;
      sum(col.numerator);
      sum(col.denominator);
    }
    // With two columns on one field the later one is kept, so its format is what templates use.
    columnByField_[static_cast<size_t>(col.field)] = static_cast<int>(columns_.size());
    columns_.push_back(col);
  }

  auto breakdown = [&](const ReportBreakdown& b, const QString& where) {
    CompiledBreakdown out;
    if (b.field.isEmpty()) return out;
    out.field = require(b.field, where);
    out.label = RowTemplate(b.label.isEmpty() ? QStringLiteral("{%1}: {count}").arg(b.field) : b.label, schema_, title, true);
    return out;
  };
  for (const ReportGroup& g : layout.groups) {
    CompiledGroup group;
    group.def = &g;
    for (const QString& key : g.keys) group.keys.push_back(require(key, QStringLiteral("na chave do grupo %1").arg(g.name)));
    group.header = RowTemplate(g.header, schema_, title, false);
    group.footer = RowTemplate(g.footer, schema_, title, false);
    group.breakdown = breakdown(g.breakdown, QStringLiteral("na quebra do grupo %1").arg(g.name));
    group.totalsShown = totalsShown(g.totals);
    groups_.push_back(std::move(group));
  }
  summaryLabel_ = RowTemplate(layout.summary.label, schema_, title, false);
  summaryBreakdown_ = breakdown(layout.summary.breakdown, QStringLiteral("na quebra do resumo"));
  summaryTotalsShown_ = totalsShown(layout.summary.totals);

  if (layout.chart.present) {
    chartValue_ = require(layout.chart.valueField, QStringLiteral("no gráfico"));
    chartClass_ = require(layout.chart.classField, QStringLiteral("no gráfico"));
    hint(chartValue_, FieldHint::Number);
    chartTitle_ = RowTemplate(layout.chart.title, schema_, title, false);
    // A group name that matches none leaves chartLevel_ at -1, the whole report.
    for (size_t i = 0; i < groups_.size(); ++i)
      if (groups_[i].def->name == layout.chart.group) chartLevel_ = static_cast<int>(i);
  }
}

int CompiledLayout::require(const QString& name, const QString& usedBy) const {
  const int field = schema_.indexOf(name);
  if (field < 0) missingField(def_->title, name.toUpper(), usedBy);
  return field;
}

// An empty list shows every column that has a total; naming a column without one does not give it
// a total. Needs columns_ filled.
std::vector<bool> CompiledLayout::totalsShown(const QStringList& fields) const {
  std::vector<bool> shown(columns_.size());
  for (size_t i = 0; i < columns_.size(); ++i) {
    const ReportColumn& c = *columns_[i].def;
    shown[i] = c.total != ColumnTotal::None &&
               (fields.isEmpty() || std::any_of(fields.begin(), fields.end(),
                                                [&](const QString& f) { return f.compare(c.field, Qt::CaseInsensitive) == 0; }));
  }
  return shown;
}

void CompiledLayout::hint(int field, FieldHint h) {
  // Computed fields take no hint, as the source does not deliver them. A later call replaces an
  // earlier one, so the chart's Number wins over a column's format.
  if (field < schema_.sourceCount()) hints_[static_cast<size_t>(field)] = h;
}

void CompiledLayout::complete(Row& row) const {
  // Cutting back to the source fields first lets a reused Row be completed again. The order of
  // appending must match the indexes addComputed gave out.
  row.resize(static_cast<size_t>(schema_.sourceCount()));
  for (const CompiledComputed& k : computed_)
    row.push_back(Cell::ofNumber(
        percent(row[static_cast<size_t>(k.numerator)].asNumber(), row[static_cast<size_t>(k.denominator)].asNumber())));
}

const CompiledColumn* CompiledLayout::columnOfField(int field) const {
  if (field < 0 || static_cast<size_t>(field) >= columnByField_.size()) return nullptr;
  const int column = columnByField_[static_cast<size_t>(field)];
  return column < 0 ? nullptr : &columns_[static_cast<size_t>(column)];
}

QString CompiledLayout::formatField(const Row& row, int field) const {
  const Cell& cell = row[static_cast<size_t>(field)];
  if (const CompiledColumn* column = columnOfField(field))
    return CellFormat::cell(cell, column->def->format, column->def->decimals);
  return CellFormat::natural(cell);
}
