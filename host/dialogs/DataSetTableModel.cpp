#include "DataSetTableModel.h"

#include "EDatabaseError.h"
#include "TDataSet.h"
#include "TextFolding.h"

#include <algorithm>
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

bool DataSetTableModel::moveDataSetTo(int row) { return row >= 0 && row < rowCount() && dataSet_->moveTo(sourceRow(row)); }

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
  return !parent.isValid() && dataSet_ && !fields_.empty() && (scanned_ < dataSet_->fetchedRows() || dataSet_->canFetchMore());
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

void DataSetTableModel::setRefineAtSource(bool on) {
  refineAtSource_ = on;
  atSource_ = on && dataSet_ && dataSet_->canRefine();
}

bool DataSetTableModel::refinesAtSource() const { return atSource_; }

bool DataSetTableModel::canSort() const {
  return !fields_.empty() && (refinesAtSource() || (dataSet_ && dataSet_->Active() && !dataSet_->canFetchMore()));
}

void DataSetTableModel::sort(int column, Qt::SortOrder order) {
  if (column >= columnCount() || !canSort()) return;
  sortColumn_ = column < 0 ? -1 : column;
  sortOrder_ = order;
  if (refinesAtSource())
    refineAtSource();
  else if (sortColumn_ < 0)
    setFilter(filter_);  // the data set's own order again
  else
    sortHere();
}

// Reading the rows again resets the list through the data set's closing and opening. A failure
// leaves the rows of the last refinement that worked, and says why.
void DataSetTableModel::refineAtSource() {
  DataSetRefinement refinement;
  refinement.text = filter_;
  for (const TField* field : fields_)
    if (dynamic_cast<const TStringField*>(field)) refinement.matchFields << field->FieldName();
  if (sortColumn_ >= 0 && sortColumn_ < columnCount()) {
    refinement.orderField = fields_[static_cast<size_t>(sortColumn_)]->FieldName();
    refinement.descending = sortOrder_ == Qt::DescendingOrder;
  }
  try {
    dataSet_->refine(refinement);
    applied_ = refinement;
    lastError_.clear();
  } catch (const EDatabaseError& e) {
    lastError_ = e.userText();
    try {
      dataSet_->refine(applied_);
    } catch (const EDatabaseError&) {
      // the data set stays closed and the list empty; lastError_ says why
    }
  }
  fillFirstScreen();
}

// A list only asks for more when it reaches its end: read on until a screen of matches is there,
// or the data set ends.
void DataSetTableModel::fillFirstScreen() {
  while (rowCount() < kBatchRows / 4 && canFetchMore({})) scan(kBatchRows);
}

// A data set in memory: every row is at hand, so the list's order is made here. Equal values keep
// the data set's order.
void DataSetTableModel::sortHere() {
  scan(0);  // every row held is matched first: the order covers them all
  const TField* field = fields_[static_cast<size_t>(sortColumn_)];
  beginResetModel();
  std::stable_sort(matches_.begin(), matches_.end(), [&](int a, int b) {
    const QVariant va = dataSet_->valueAt(a, *field);
    const QVariant vb = dataSet_->valueAt(b, *field);
    const QPartialOrdering o = QVariant::compare(va, vb);
    return sortOrder_ == Qt::AscendingOrder ? o == QPartialOrdering::Less : o == QPartialOrdering::Greater;
  });
  endResetModel();
}

void DataSetTableModel::setFilter(const QString& text) {
  filter_ = text.trimmed();
  foldedFilter_ = TextFolding::fold(filter_);
  if (refinesAtSource()) {
    refineAtSource();
    return;
  }
  beginResetModel();
  matches_.clear();
  scanned_ = 0;
  endResetModel();
  fillFirstScreen();
  if (sortColumn_ >= 0 && canSort()) sortHere();
}

bool DataSetTableModel::matches(int row) const {
  if (foldedFilter_.isEmpty() || refinesAtSource()) return true;
  for (const TField* field : fields_)
    if (TextFolding::fold(field->displayTextOf(dataSet_->valueAt(row, *field))).contains(foldedFilter_)) return true;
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
    if (checked)
      checked_.insert(keyOf(row));
    else
      checked_.remove(keyOf(row));
  }
  if (!matches_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}
