/*
 * Holds a table column by column, with texts in one list and other kinds as doubles. Columns are
 * added first, then filled row by row through appendRow or directly by a decoder. Because filling
 * a column directly bypasses rowCount, validate is the check that the columns and the count agree.
 */
#include "DataPacket.h"

#include <QSet>

// A null row gives an invalid QVariant, and a DateTime comes back as its raw day number. The row
// must lie within the column.
QVariant PacketColumn::value(qsizetype row) const {
  if (isNull(row)) return {};
  const auto index = static_cast<size_t>(row);
  switch (kind) {
    case FieldKind::String: return texts.at(row);
    case FieldKind::Integer: return static_cast<qlonglong>(numbers[index]);
    case FieldKind::Float:
    case FieldKind::DateTime: return numbers[index];
  }
  return {};
}

// The pointer leads into the columns vector, so adding a column may invalidate it.
const PacketColumn* DataPacket::column(const QString& name) const {
  for (const auto& c : columns)
    if (c.name.compare(name, Qt::CaseInsensitive) == 0) return &c;
  return nullptr;
}

// The returned reference lasts until a later call makes the vector grow. On a packet that already
// has rows, the caller must fill the new column up to rowCount.
PacketColumn& DataPacket::addColumn(const QString& name, FieldKind kind, int size) {
  PacketColumn& c = columns.emplace_back();
  c.name = name;
  c.kind = kind;
  c.size = size;
  return c;
}

void DataPacket::appendRow(const QVariantList& values) {
  for (size_t i = 0; i < columns.size(); ++i) {
    PacketColumn& c = columns[i];
    // A list shorter than the columns is padded with nulls, and surplus values are ignored.
    const QVariant v = i < static_cast<size_t>(values.size()) ? values.at(static_cast<qsizetype>(i)) : QVariant();
    const bool null = !v.isValid() || v.isNull();
    if (null && c.nulls.empty()) c.nulls.assign(static_cast<size_t>(rowCount), false);
    if (!c.nulls.empty()) c.nulls.push_back(null);
    // A null still takes a slot, an empty text or 0.0, so that a row has the same index in each
    // column.
    if (c.kind == FieldKind::String)
      c.texts.append(null ? QString() : v.toString());
    else
      c.numbers.push_back(null ? 0.0 : v.toDouble());
  }
  ++rowCount;
}

std::optional<QString> DataPacket::validate() const {
  // Names compare as column() finds them, case folded. A packet of a few fields (a look-up's
  // answer, checked at every call) is compared field by field, which allocates nothing; a wide
  // one through a set of the folded names.
  constexpr size_t kFewFields = 16;
  QSet<QString> names;
  for (size_t i = 0; i < columns.size(); ++i) {
    const PacketColumn& c = columns[i];
    // At the limit of 16 fields the pairwise search makes at most 120 comparisons.
    if (columns.size() <= kFewFields) {
      for (size_t j = 0; j < i; ++j)
        if (columns[j].name.compare(c.name, Qt::CaseInsensitive) == 0) return QStringLiteral("duplicate field %1").arg(c.name);
    } else {
      const QString key = c.name.toCaseFolded();
      if (names.contains(key)) return QStringLiteral("duplicate field %1").arg(c.name);
      names.insert(key);
    }
    // The kind decides which of the two stores is counted; the other one is not looked at.
    const qsizetype n = c.kind == FieldKind::String ? c.texts.size() : static_cast<qsizetype>(c.numbers.size());
    if (n != rowCount) return QStringLiteral("field %1 has %2 values for %3 rows").arg(c.name).arg(n).arg(rowCount);
    if (!c.nulls.empty() && static_cast<qsizetype>(c.nulls.size()) != rowCount)
      return QStringLiteral("field %1 has a null map of the wrong length").arg(c.name);
  }
  return std::nullopt;
}
