/*
 * Serves rows from a data packet held in memory, so opening only reports the packet's columns and
 * there is nothing left to fetch. Loading checks the new packet, closes, swaps it in and reopens,
 * which makes the base class bind the fields to the new columns.
 */
#include "TClientDataSet.h"

#include "EDatabaseError.h"

namespace {

// Integer and float columns are interchangeable for both numeric field types; a field of unknown
// type takes any kind.
bool kindFits(const TField& field, FieldKind kind) {
  switch (field.DataType()) {
    case TFieldType::ftString: return kind == FieldKind::String;
    case TFieldType::ftFloat:
    case TFieldType::ftInteger: return kind == FieldKind::Float || kind == FieldKind::Integer;
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: return kind == FieldKind::DateTime;
    case TFieldType::ftUnknown: return true;
  }
  return false;
}

QString kindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::String: return QStringLiteral("texto");
    case FieldKind::Float: return QStringLiteral("número");
    case FieldKind::DateTime: return QStringLiteral("data");
    case FieldKind::Integer: return QStringLiteral("inteiro");
  }
  return {};
}

}  // namespace

void TClientDataSet::check(const DataPacket& packet) const {
  if (const auto problem = packet.validate())
    throw EDatabaseError(QStringLiteral("%1: invalid data packet (%2)").arg(displayName(), *problem),
                         QStringLiteral("%1: pacote de dados inválido (%2).").arg(displayName(), *problem));
  // Only persistent fields are compared, because default fields are made anew from whatever
  // columns arrive.
  for (const TField* f : persistentFields()) {
    const PacketColumn* column = packet.column(f->FieldName());
    if (!column)
      throw EDatabaseError(QStringLiteral("%1: field '%2' not found").arg(displayName(), f->FieldName()),
                           QStringLiteral("%1: campo '%2' não encontrado.").arg(displayName(), f->FieldName()));
    if (!kindFits(*f, column->kind))
      throw EDatabaseError(QStringLiteral("%1: field '%2' came as %3, an incompatible type")
                               .arg(displayName(), f->FieldName(), kindName(column->kind)),
                           QStringLiteral("%1: o campo '%2' veio como %3, de tipo incompatível.")
                               .arg(displayName(), f->FieldName(), kindName(column->kind)));
  }
}

void TClientDataSet::setData(const DataPacket& packet) { setData(DataPacket(packet)); }

void TClientDataSet::setData(DataPacket&& packet) {
  // The check throws before anything changes, so a refused packet leaves the old rows open.
  check(packet);
  // Open returns at once on an open data set, so without this Close the fields would keep the
  // column positions of the old packet.
  Close();
  packet_ = std::move(packet);
  Open();
}

void TClientDataSet::EmptyDataSet() {
  // The result is an open data set without rows, even if it was closed before. Going through
  // setData repeats the check, which throws if persistent fields exist but no packet has supplied
  // their columns.
  DataPacket empty;
  for (const PacketColumn& c : packet_.columns) empty.addColumn(c.name, c.kind, c.size);
  setData(std::move(empty));
}

std::vector<TDataSet::Column> TClientDataSet::openRows() {
  std::vector<Column> columns;
  for (const PacketColumn& c : packet_.columns) columns.push_back({c.name, c.kind, c.size});
  return columns;
}

QVariant TClientDataSet::rowValue(int row, int column) const {
  // The column is not range-checked here; it is the position bound at opening, and the base class
  // turns away negative ones first.
  return packet_.columns[static_cast<std::size_t>(column)].value(row);
}
