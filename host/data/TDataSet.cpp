/*
 * Keeps a current row over rows that a subclass supplies, and lets fields read their values
 * through it. Opening asks the subclass for its columns, ties each field to a column position by
 * name and tries to read a first row; Next and fetchMore then pull further rows and announce them
 * with rowsFetched. Closing releases the rows, undoes the binding and destroys the fields made for
 * that opening.
 */
#include "TDataSet.h"

#include "EDatabaseError.h"

#include <algorithm>

namespace {

// Integers get a float field too. Only strings use the size, and zero or less falls back to the
// default.
std::unique_ptr<TField> defaultField(const QString& name, FieldKind kind, int size) {
  switch (kind) {
    case FieldKind::Float:
    case FieldKind::Integer: return std::make_unique<TFloatField>(name);
    case FieldKind::DateTime: return std::make_unique<TDateTimeField>(name);
    case FieldKind::String: break;
  }
  return std::make_unique<TStringField>(name, size > 0 ? size : TStringField::kDefaultSize);
}

}  // namespace

TDataSet::TDataSet(QObject* parent) : QObject(parent) {}

TDataSet::~TDataSet() = default;

QString TDataSet::displayName() const { return objectName().isEmpty() ? QStringLiteral("conjunto de dados") : objectName(); }

void TDataSet::adoptField(std::unique_ptr<TField> field) {
  if (active_)
    throw EDatabaseError(
        QStringLiteral("%1: cannot add field %2 while the data set is open").arg(displayName(), field->FieldName()),
        QStringLiteral("%1: não é possível incluir o campo %2 com o conjunto de dados aberto.")
            .arg(displayName(), field->FieldName()));
  if (FindField(field->FieldName()))
    throw EDatabaseError(QStringLiteral("%1: duplicate field %2").arg(displayName(), field->FieldName()),
                         QStringLiteral("%1: campo %2 duplicado.").arg(displayName(), field->FieldName()));
  field->dataSet_ = this;
  // The data set becomes the owner as parent, so the smart pointer must let go below or the field
  // would be deleted twice. Until then a throw still frees the field.
  field->setParent(this);
  fields_.push_back(field.release());
}

void TDataSet::bindFields(const std::vector<Column>& columns) {
  if (fields_.empty()) {
    // The engine's own spelling of a column may be folded (PostgreSQL): names are upper case,
    // as the schema writes them.
    for (const Column& c : columns) {
      auto field = defaultField(c.name.toUpper(), c.kind, c.size);
      field->dataSet_ = this;
      fields_.push_back(field.get());
      // fields_ holds plain pointers for both sorts of field; this list owns the default ones and
      // tells them apart from persistent ones.
      defaultFields_.push_back(std::move(field));
    }
  }
  for (TField* f : fields_) {
    f->column_ = -1;
    // The search does not stop at a match, so the last of several equal names wins: with columns
    // ID, NAME, id, the field ID gets position 2.
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) f->column_ = static_cast<int>(i);
    if (f->column_ < 0) {
      // The name is copied first, because unbinding destroys default fields and f could be one of
      // them.
      const QString name = f->FieldName();
      unbindFields();
      throw EDatabaseError(QStringLiteral("%1: field '%2' not found").arg(displayName(), name),
                           QStringLiteral("%1: campo '%2' não encontrado.").arg(displayName(), name));
    }
  }
}

void TDataSet::unbindFields() {
  // A default field belongs to one opening only.
  for (const auto& f : defaultFields_) fields_.erase(std::find(fields_.begin(), fields_.end(), f.get()));
  // The fields die only now, after their pointers have left fields_, so the loop below touches
  // live fields only.
  defaultFields_.clear();
  for (TField* f : fields_) f->column_ = -1;
}

void TDataSet::Open() {
  if (active_) return;
  // This stands outside the try: if it throws, no field is bound yet and closeRows is not called.
  std::vector<Column> columns = openRows();
  try {
    bindFields(columns);
    // One row is read ahead so that Eof and IsEmpty have an answer as soon as the data set is
    // open.
    readRows(1);
  } catch (...) {
    closeRows();
    unbindFields();
    throw;
  }
  // Set only after binding and reading succeed, and before the signals, so that their receivers
  // find an open data set with its first row in place.
  active_ = true;
  row_ = 0;
  eof_ = rowsRead() == 0;
  emit opened();
  if (rowsRead() > 0) emit rowsFetched(0, rowsRead() - 1);
  emit currentRowChanged(currentRow());
}

void TDataSet::Close() {
  if (!active_) return;
  // Cleared first, so that whatever asks while the rows are being released sees a closed data set.
  active_ = false;
  closeRows();
  unbindFields();
  eof_ = true;
  row_ = 0;
  emit closed();
}

bool TDataSet::IsEmpty() const { return !active_ || rowsRead() == 0; }

int TDataSet::RecordCount() const {
  if (!active_) return 0;
  return allRowsRead() ? rowsRead() : -1;
}

void TDataSet::First() {
  if (!active_) return;
  // A forward-only data set still accepts First while it stands on row 0.
  if (row_ > 0 && !keepsRows())
    throw EDatabaseError(
        QStringLiteral("%1: the data set reads forward only; it cannot go back to the first record").arg(displayName()),
        QStringLiteral("%1: a leitura é só para a frente; não é possível voltar ao primeiro registro.").arg(displayName()));
  row_ = 0;
  eof_ = rowsRead() == 0;
  emit currentRowChanged(currentRow());
}

void TDataSet::Next() {
  if (!active_ || eof_) return;
  // More is read only when the current row is the last one held. With one row read and row_ at 0,
  // a second row is announced as rowsFetched(1, 1) and row_ becomes 1. If none comes, eof_ turns
  // true while row_ stays on the last row, and no row change is signalled.
  if (row_ + 1 >= rowsRead()) {
    const int before = rowsRead();
    if (readRows(1) > 0) emit rowsFetched(before, rowsRead() - 1);
  }
  if (row_ + 1 < rowsRead()) {
    ++row_;
    emit currentRowChanged(row_);
  } else {
    eof_ = true;
  }
}

bool TDataSet::moveTo(int row) {
  if (!active_ || row < 0 || row >= rowsRead()) return false;
  if (!keepsRows() && row != rowsRead() - 1) return false;
  row_ = row;
  // A successful move also takes the data set out of the end state, so Next works again.
  eof_ = false;
  emit currentRowChanged(row_);
  return true;
}

int TDataSet::fetchMore(int rows) {
  if (!canFetchMore() || rows <= 0) return 0;
  const int before = rowsRead();
  const int read = readRows(rows);
  // The source may give fewer rows than asked, so the range comes from the real count: 50 rows
  // held and 20 more read gives rowsFetched(50, 69).
  if (read > 0) emit rowsFetched(before, rowsRead() - 1);
  return read;
}

std::vector<TField*> TDataSet::persistentFields() const {
  std::vector<TField*> out;
  for (TField* f : fields_)
    if (std::none_of(defaultFields_.begin(), defaultFields_.end(), [f](const auto& d) { return d.get() == f; })) out.push_back(f);
  return out;
}

TField* TDataSet::FindField(const QString& name) const {
  for (TField* f : fields_)
    if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
  return nullptr;
}

TField& TDataSet::FieldByName(const QString& name) const {
  if (TField* f = FindField(name)) return *f;
  throw EDatabaseError(QStringLiteral("%1: field '%2' not found").arg(displayName(), name),
                       QStringLiteral("%1: campo '%2' não encontrado.").arg(displayName(), name));
}

QVariant TDataSet::valueAt(int row, const TField& field) const {
  if (!active_ || field.DataSet() != this || field.columnIndex() < 0 || row < 0 || row >= rowsRead()) return {};
  // Without this, a forward-only source that holds just its newest row could answer for an older
  // row with the newest row's values.
  if (!keepsRows() && row != rowsRead() - 1) return {};
  return rowValue(row, field.columnIndex());
}

// The default for data sets that cannot refine, in step with canRefine returning false; a subclass
// overrides both together.
void TDataSet::refine(const DataSetRefinement&) {
  throw EDatabaseError(QStringLiteral("%1: the records cannot be searched or sorted at their source").arg(displayName()),
                       QStringLiteral("%1: os registros não podem ser pesquisados nem ordenados na origem.").arg(displayName()));
}

QVariant TDataSet::currentValue(int column, const QString& fieldName) const {
  if (!active_)
    throw EDatabaseError(QStringLiteral("%1: the data set is closed (field %2)").arg(displayName(), fieldName),
                         QStringLiteral("%1: o conjunto de dados está fechado (campo %2).").arg(displayName(), fieldName));
  // An open but empty data set, or a field without a column, gives a null value; only a closed
  // data set is an error.
  if (rowsRead() == 0 || column < 0) return {};
  return rowValue(row_, column);
}
