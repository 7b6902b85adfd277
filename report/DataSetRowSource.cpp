/*
 * Reads an open data set once, row by row, through the data set's own cursor, with names and type
 * hints taken at construction in field order so that an index means the same field throughout.
 */
#include "DataSetRowSource.h"

#include "ReportError.h"
#include "TDataSet.h"

namespace {
FieldHint hintOf(TFieldType type) {
  switch (type) {
    case TFieldType::ftString: return FieldHint::Text;
    case TFieldType::ftInteger:
    case TFieldType::ftFloat: return FieldHint::Number;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: return FieldHint::Date;
    case TFieldType::ftUnknown: return FieldHint::Any;
  }
  return FieldHint::Any;
}
}  // namespace

DataSetRowSource::DataSetRowSource(TDataSet& dataSet) : dataSet_(dataSet) {
  if (!dataSet_.Active())
    throw ReportError(QStringLiteral("the report's data was not loaded (data set %1 is closed)").arg(dataSet_.objectName()),
                      QStringLiteral("Os dados do relatório não foram carregados (o conjunto de dados %1 está fechado).")
                          .arg(dataSet_.objectName()));
  for (const TField* field : dataSet_.Fields()) {
    names_ << field->FieldName();
    typeHints_.push_back(hintOf(field->DataType()));
  }
}

qint64 DataSetRowSource::sizeHint() const { return dataSet_.RecordCount(); }

bool DataSetRowSource::next(Row& row, const std::vector<FieldHint>& hints) {
  if (!started_) {
    dataSet_.First();
    started_ = true;
  } else {
    dataSet_.Next();
  }
  // At the end row keeps its previous content, so check the result before using it.
  if (dataSet_.Eof()) return false;
  const auto& fields = dataSet_.Fields();
  row.resize(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    // The layout's hint wins over the type's: a string field under a Date column is converted as a
    // date. Fields beyond the end of hints use their type.
    const FieldHint layoutHint = i < hints.size() ? hints[i] : FieldHint::Any;
    row[i] = CellConv::fromVariant(fields[i]->Value(), layoutHint == FieldHint::Any ? typeHints_[i] : layoutHint);
  }
  return true;
}
