/*
 * Presents a data set's fetched rows as a read-only table. A rebuild caches the visible fields as
 * columns and the row count told to the view, and fetchMore then raises that count as the data set
 * reads further. Cells are not cached: data asks the data set for the value each time and lets the
 * field format it.
 */
#include "TDataSetModel.h"

#include "EDatabaseError.h"
#include "TDataSet.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcModel, "erp.data.model")

TDataSetModel::TDataSetModel(TDataSet* dataSet, QObject* parent) : QAbstractTableModel(parent), dataSet_(dataSet) {
  if (dataSet_) {
    connect(dataSet_, &TDataSet::opened, this, &TDataSetModel::rebuild);
    connect(dataSet_, &TDataSet::closed, this, &TDataSetModel::rebuild);
  }
  // A data set that is already open sends no opened signal here, so the first fill is made
  // directly.
  rebuild();
}

void TDataSetModel::rebuild() {
  beginResetModel();
  columns_.clear();
  rows_ = 0;
  if (dataSet_ && dataSet_->Active()) {
    for (TField* f : dataSet_->Fields())
      if (f->Visible()) columns_.push_back(f);
    rows_ = dataSet_->fetchedRows();
  }
  endResetModel();
}

int TDataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

TField* TDataSetModel::fieldOfColumn(int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return nullptr;
  return columns_[static_cast<std::size_t>(column)];
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  // The limit is rows_, not the data set's own count, so a row not yet announced to the view stays
  // blank.
  if (role != Qt::DisplayRole || !index.isValid() || !dataSet_ || index.row() >= rows_) return {};
  const TField* field = fieldOfColumn(index.column());
  if (!field) return {};
  // A value that cannot be shown must not escape into the view's painting.
  try {
    return field->displayTextOf(dataSet_->valueAt(index.row(), *field));
  } catch (const EDatabaseError& e) {
    qCWarning(lcModel, "cannot show %s at row %d: %s", qUtf8Printable(field->FieldName()), index.row(), e.what());
    return {};
  }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  const TField* field = fieldOfColumn(section);
  return field ? QVariant(field->DisplayLabel()) : QVariant();
}

bool TDataSetModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && dataSet_ && dataSet_->canFetchMore();
}

void TDataSetModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  try {
    dataSet_->fetchMore(kBatchRows);
  } catch (const EDatabaseError& e) {
    qCWarning(lcModel, "reading more rows failed: %s", e.what());
  }
  // The count is read even after a failure, so rows that did arrive are still shown. With 200 rows
  // known and 350 fetched, rows 200 to 349 are announced.
  const int now = dataSet_->fetchedRows();
  if (now <= rows_) return;
  beginInsertRows({}, rows_, now - 1);
  rows_ = now;
  endInsertRows();
}

bool TDataSetModel::moveDataSetTo(int row) { return dataSet_ && dataSet_->moveTo(row); }
