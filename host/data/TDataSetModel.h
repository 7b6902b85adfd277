#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include <vector>

class TDataSet;
class TField;

// A list model over a data set for search dialogs: one column per visible field, headed by its
// label, showing its display text. Rows are read from the data set only as the view asks for
// them (canFetchMore/fetchMore), so a list over a million rows opens at once and holds no more
// rows than were shown.
class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kBatchRows = 200;

  explicit TDataSetModel(TDataSet* dataSet, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  TField* fieldOfColumn(int column) const;
  // Puts the data set on the row shown at this index; false when there is no such row.
  bool moveDataSetTo(int row);

 private:
  void rebuild();

  QPointer<TDataSet> dataSet_;
  std::vector<TField*> columns_;
  int rows_ = 0;
};
