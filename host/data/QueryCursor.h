#pragma once

#include "DataPacket.h"

#include <QString>
#include <QVariantList>

#include <vector>

// The rows of one execution of a query, read forward. Closing (destroying) it frees what the
// engine holds for it; the rows already read belong to the caller.
class QueryCursor {
 public:
  struct Column {
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0;
  };

  virtual ~QueryCursor() = default;
  virtual std::vector<Column> columns() const = 0;
  // The next row into row; false at the end. Throws EDatabaseError when reading fails.
  virtual bool next(QVariantList& row) = 0;
};
