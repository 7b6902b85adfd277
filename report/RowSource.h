#pragma once

#include "Cell.h"
#include "CellConv.h"

#include <QStringList>

#include <vector>

// Where a run reads its rows: once, from the first row to the last.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual QStringList fieldNames() const = 0;
  // The number of rows when the source knows it up front, else -1.
  virtual qint64 sizeHint() const { return -1; }
  // Fills row with the next row's cells, one per field, converted as the hints ask; false at the end.
  virtual bool next(Row& row, const std::vector<FieldHint>& hints) = 0;
};
