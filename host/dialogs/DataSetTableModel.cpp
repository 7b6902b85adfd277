#include "DataSetTableModel.h"

#include "TDataSet.h"

#include <stdexcept>

DataSetTableModel::DataSetTableModel(TDataSet* dataSet, bool visibleFieldsOnly, QObject* parent)
    : QAbstractTableModel(parent), dataSet_(dataSet), visibleFieldsOnly_(visibleFieldsOnly) {
  connect(dataSet_, &TDataSet::opened, this, &DataSetTableModel::rebuild);
  connect(dataSet_, &TDataSet::closed, this, &DataSetTableModel::rebuild);
  rebuild();
}

// The rows already read are shown at once; the rest come as the list asks for them.
void DataSetTableModel::rebuild() {
  beginResetModel();
  fields_.clear();
  matches_.clear();
  scanned_ = 0;
  if (dataSet_ && dataSet_->Active())
    for (TField* field : dataSet_->Fields())
      if (!visibleFieldsOnly_ || field->Visible()) fields_.push_back(field);
  endResetModel();
  if (!fields_.empty()) scan(0);
}

bool DataSetTableModel::moveDataSetTo(int row) {
  return row >= 0 && row < rowCount() && dataSet_->moveTo(sourceRow(row));
}

int DataSetTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(matches_.size());
}

int DataSetTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant DataSetTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = sourceRow(index.row());
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
    const TField* field = fields_[static_cast<size_t>(index.column())];
    return field->displayTextOf(dataSet_->valueAt(row, *field));
  }
  if (role == Qt::CheckStateRole && keyField_ && index.column() == 0)
    return checked_.contains(keyOf(row)) ? Qt::Checked : Qt::Unchecked;
  return {};
}

QVariant DataSetTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (orientation == Qt::Vertical) return section + 1;
  return fields_[static_cast<size_t>(section)]->DisplayLabel();
}

bool DataSetTableModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && dataSet_ && !fields_.empty() &&
         (scanned_ < dataSet_->fetchedRows() || dataSet_->canFetchMore());
}

void DataSetTableModel::fetchMore(const QModelIndex& parent) {
  if (!parent.isValid() && canFetchMore(parent)) scan(kBatchRows);
}

// Looks at the rows read so far and at up to `budget` rows more from the data set.
void DataSetTableModel::scan(int budget) {
  std::vector<int> found;
  while (true) {
    if (scanned_ >= dataSet_->fetchedRows()) {
      if (budget <= 0 || !dataSet_->canFetchMore()) break;
      const int read = dataSet_->fetchMore(budget);
      if (read == 0) break;
      budget -= read;
    }
    if (matches(scanned_)) found.push_back(scanned_);
    ++scanned_;
  }
  if (found.empty()) return;
  const int first = static_cast<int>(matches_.size());
  beginInsertRows({}, first, first + static_cast<int>(found.size()) - 1);
  matches_.insert(matches_.end(), found.begin(), found.end());
  endInsertRows();
}

Qt::ItemFlags DataSetTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (keyField_ && index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

bool DataSetTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!keyField_ || role != Qt::CheckStateRole || index.column() != 0) return false;
  const QString key = keyOf(sourceRow(index.row()));
  if (value.toInt() == Qt::Checked)
    checked_.insert(key);
  else
    checked_.remove(key);
  emit dataChanged(index, index, {Qt::CheckStateRole});
  return true;
}

void DataSetTableModel::setFilter(const QString& text) {
  beginResetModel();
  filter_ = text.trimmed();
  matches_.clear();
  scanned_ = 0;
  endResetModel();
  // A list only asks for more when it reaches its end: read on until a screen of matches is
  // there, or the data set ends.
  while (rowCount() < kBatchRows / 4 && canFetchMore({})) scan(kBatchRows);
}

bool DataSetTableModel::matches(int row) const {
  if (filter_.isEmpty()) return true;
  for (const TField* field : fields_)
    if (field->displayTextOf(dataSet_->valueAt(row, *field)).contains(filter_, Qt::CaseInsensitive)) return true;
  return false;
}

QString DataSetTableModel::keyOf(int row) const { return keyField_->textOf(dataSet_->valueAt(row, *keyField_)); }

void DataSetTableModel::setCheckable(const QString& keyField, const QStringList& checked) {
  keyField_ = dataSet_->FindField(keyField);
  if (!keyField_) throw std::invalid_argument(("no key field " + keyField).toStdString());
  checked_ = QSet<QString>(checked.begin(), checked.end());
}

QStringList DataSetTableModel::checkedKeys() {
  fetchAll();
  QStringList keys;
  for (int row = 0; row < dataSet_->fetchedRows(); ++row)
    if (checked_.contains(keyOf(row))) keys << keyOf(row);
  return keys;
}

void DataSetTableModel::fetchAll() {
  while (canFetchMore({})) fetchMore({});
}

void DataSetTableModel::setAllChecked(bool checked) {
  fetchAll();
  for (int row : matches_) {
    if (checked) checked_.insert(keyOf(row));
    else checked_.remove(keyOf(row));
  }
  if (!matches_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}
