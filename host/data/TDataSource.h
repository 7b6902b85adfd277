#pragma once

#include <QObject>
#include <QPointer>

#include "TDataSet.h"

// Links a data set to what shows it (a search list, a report).
class TDataSource : public QObject {
  Q_OBJECT

 public:
  explicit TDataSource(QObject* parent = nullptr) : QObject(parent) {}

  TDataSet* DataSet() const { return dataSet_; }
  void setDataSet(TDataSet* dataSet) { dataSet_ = dataSet; }

 private:
  QPointer<TDataSet> dataSet_;
};
