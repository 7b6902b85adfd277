#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The fields of the rows of one run: those of the source, then the computed ones. Names are
// matched without regard to case, since PostgreSQL hands back unquoted names in lower case.
class RowSchema {
 public:
  RowSchema() = default;
  explicit RowSchema(const QStringList& sourceFields);

  int indexOf(const QString& name) const { return index_.value(name.toUpper(), -1); }
  bool contains(const QString& name) const { return indexOf(name) >= 0; }
  int size() const { return static_cast<int>(names_.size()); }
  int sourceCount() const { return sourceCount_; }
  const QStringList& names() const { return names_; }

  int addComputed(const QString& name);

 private:
  QStringList names_;
  QHash<QString, int> index_;
  int sourceCount_ = 0;
};
