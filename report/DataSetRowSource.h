#pragma once

#include "RowSource.h"

class TDataSet;

// The rows of a data set of the screen (cdsCurvaQtde behind dtsCurvaQtde), read from its first
// row with First/Next/Eof. The data set stays open and ends on its last row, as after any read.
class DataSetRowSource : public RowSource {
 public:
  explicit DataSetRowSource(TDataSet& dataSet);  // throws ReportError when the data set is closed

  QStringList fieldNames() const override { return names_; }
  qint64 sizeHint() const override;
  bool next(Row& row, const std::vector<FieldHint>& hints) override;

 private:
  TDataSet& dataSet_;
  QStringList names_;
  std::vector<FieldHint> typeHints_;  // from the fields' types, where the layout says nothing
  bool started_ = false;
};
