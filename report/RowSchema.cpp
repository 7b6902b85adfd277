#include "RowSchema.h"

RowSchema::RowSchema(const QStringList& sourceFields) {
  for (const QString& name : sourceFields) {
    const QString upper = name.toUpper();
    // A query may repeat a column name; the first one is the one the layout means.
    if (!index_.contains(upper)) index_.insert(upper, static_cast<int>(names_.size()));
    names_ << upper;
  }
  sourceCount_ = static_cast<int>(names_.size());
}

int RowSchema::addComputed(const QString& name) {
  const QString upper = name.toUpper();
  const int index = static_cast<int>(names_.size());
  index_.insert(upper, index);
  names_ << upper;
  return index;
}
