/*
 * Creates one field object per described column, picking its class by the column's kind, and hands
 * its ownership to the data set in the order of the columns given.
 */
#include "AnswerFields.h"

#include "TDataSet.h"
#include "TField.h"

#include <memory>

TField* addAnswerField(TDataSet& data, const AnswerColumn& column) {
  const QString name = QString::fromLatin1(column.name);
  switch (column.kind) {
    // Only string fields take the column's size.
    case FieldKind::String: return data.addField(std::make_unique<TStringField>(name, column.size));
    case FieldKind::DateTime: return data.addField(std::make_unique<TDateTimeField>(name));
    case FieldKind::Float:
    case FieldKind::Integer: break;
  }
  return data.addField(std::make_unique<TFloatField>(name));
}

void addAnswerFields(TDataSet& data, std::span<const AnswerColumn> columns) {
  for (const AnswerColumn& c : columns) addAnswerField(data, c);
}
