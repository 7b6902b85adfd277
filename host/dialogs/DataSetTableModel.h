#pragma once

#include "DataSetRefinement.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>
#include <QString>

#include <vector>

class TDataSet;
class TField;

// The rows of a data set as a list shows them: one column per (visible) field, headed by its
// label, showing its display text; rows are read only as far as the list scrolls, so a search
// over a million products opens at once and holds no more rows than were shown. A filter keeps
// the rows whose shown text holds it (letter case ignored); it too reads on as the list asks for
// more. Optionally a check box per row, keyed by one field. The list follows the data set's
// opening and closing.
//
// Matching ignores letter case and accents (TextFolding). A search list may have the data set
// do the matching and the ordering where its rows come from (setRefineAtSource): a query over a
// million products is then searched and sorted by the database, from an index, and still read
// only as far as the list scrolls. Otherwise the rows read are matched here, and sorted here only
// when every row is at hand (a data set in memory).
class DataSetTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Rows read from the data set in one step of the list: a few screens, and few enough that a
  // filter matching nothing keeps the dialog responsive between steps.
  static constexpr int kBatchRows = 200;

  DataSetTableModel(TDataSet* dataSet, bool visibleFieldsOnly, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void setFilter(const QString& text);
  // Reads until a screen of rows is shown or the data set ends.
  void fillFirstScreen();
  const QString& filter() const { return filter_; }

  // The data set searches and orders its rows itself when it can (a query); off by default.
  void setRefineAtSource(bool on);
  bool refinesAtSource() const;
  // Whether a column can be sorted now, and sorting by it (from a header click or the keyboard);
  // column -1 is the data set's own order.
  bool canSort() const;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  int sortColumn() const { return sortColumn_; }
  Qt::SortOrder sortOrder() const { return sortOrder_; }
  // The last failure of searching at the source, for the dialog to show; empty after a success.
  const QString& lastError() const { return lastError_; }
  // The data set row behind a list row.
  int sourceRow(int row) const { return matches_[static_cast<size_t>(row)]; }
  // Puts the data set on the row shown at this list row; false when there is no such row.
  bool moveDataSetTo(int row);

  // Check boxes in the first column, keyed by the text of keyField.
  void setCheckable(const QString& keyField, const QStringList& checked);
  // The checked keys in the order of the data set; keys of rows not read yet are read first.
  QStringList checkedKeys();
  void fetchAll();
  // Checks or unchecks every row the filter keeps, reading the data set to its end.
  void setAllChecked(bool checked);

 private:
  void rebuild();
  void refineAtSource();
  void sortHere();
  void scan(int budget);
  bool matches(int sourceRow) const;
  QString keyOf(int sourceRow) const;

  QPointer<TDataSet> dataSet_;
  bool visibleFieldsOnly_;
  std::vector<TField*> fields_;
  QString filter_;
  QString foldedFilter_;
  bool refineAtSource_ = false;
  bool atSource_ = false;      // refineAtSource_ and the data set can refine (asked once: it parses SQL)
  DataSetRefinement applied_;  // what the data set was last refined with
  int sortColumn_ = -1;
  Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
  QString lastError_;
  std::vector<int> matches_;
  int scanned_ = 0;
  TField* keyField_ = nullptr;
  QSet<QString> checked_;
};
