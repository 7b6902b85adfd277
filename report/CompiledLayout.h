#pragma once

#include "Cell.h"
#include "CellConv.h"
#include "ReportDefinition.h"
#include "RowSchema.h"

#include <QString>

#include <vector>

class CompiledLayout;

// A header or label template with its {FIELD} references resolved to field indexes.
class RowTemplate {
 public:
  RowTemplate() = default;
  RowTemplate(const QString& text, const RowSchema& schema, const QString& reportTitle, bool allowCount);
  QString render(const Row& row, const CompiledLayout& layout, qint64 count = 0) const;
  bool isEmpty() const { return parts_.empty(); }

 private:
  struct Part {
    QString literal;
    int field = -1;
    bool count = false;
  };
  std::vector<Part> parts_;
};

struct CompiledColumn {
  const ReportColumn* def = nullptr;
  int field = -1;
  int numerator = -1;  // Ratio totals: the fields of the percentage
  int denominator = -1;
};

struct CompiledBreakdown {
  int field = -1;  // -1: none
  RowTemplate label;
};

struct CompiledGroup {
  const ReportGroup* def = nullptr;
  std::vector<int> keys;
  RowTemplate header;
  RowTemplate footer;
  std::vector<bool> totalsShown;  // by column
  CompiledBreakdown breakdown;
};

struct CompiledComputed {
  int field = -1;
  int numerator = -1;
  int denominator = -1;
};

// The layout of a definition bound to the fields a run's source really has. Building it is the
// check that every field the layout names exists; a missing one is a ReportError naming it.
class CompiledLayout {
 public:
  CompiledLayout(const ReportDefinition& definition, const QStringList& sourceFields);

  const ReportDefinition& definition() const { return *def_; }
  const RowSchema& schema() const { return schema_; }
  const std::vector<CompiledColumn>& columns() const { return columns_; }
  const std::vector<CompiledGroup>& groups() const { return groups_; }
  const RowTemplate& summaryLabel() const { return summaryLabel_; }
  const CompiledBreakdown& summaryBreakdown() const { return summaryBreakdown_; }
  const std::vector<bool>& summaryTotalsShown() const { return summaryTotalsShown_; }
  bool hasChart() const { return chartValue_ >= 0; }
  int chartLevel() const { return chartLevel_; }  // group level, or -1 for the whole report
  int chartValueField() const { return chartValue_; }
  int chartClassField() const { return chartClass_; }
  const RowTemplate& chartTitle() const { return chartTitle_; }
  const std::vector<int>& summedFields() const { return summed_; }

  // How the source should convert each of its fields.
  std::vector<FieldHint> sourceHints() const { return hints_; }
  // Appends the computed fields to a row read from the source.
  void complete(Row& row) const;
  // A field's value as its column prints it, or in its natural form when no column shows it.
  QString formatField(const Row& row, int field) const;
  const CompiledColumn* columnOfField(int field) const;

 private:
  int require(const QString& name, const QString& usedBy) const;
  std::vector<bool> totalsShown(const QStringList& fields) const;
  void hint(int field, FieldHint h);

  const ReportDefinition* def_;
  RowSchema schema_;
  std::vector<CompiledComputed> computed_;
  std::vector<CompiledColumn> columns_;
  std::vector<int> columnByField_;
  std::vector<CompiledGroup> groups_;
  RowTemplate summaryLabel_;
  CompiledBreakdown summaryBreakdown_;
  std::vector<bool> summaryTotalsShown_;
  int chartLevel_ = -1;
  int chartValue_ = -1;
  int chartClass_ = -1;
  RowTemplate chartTitle_;
  std::vector<int> summed_;
  std::vector<FieldHint> hints_;
};
