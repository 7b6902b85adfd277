#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>
#include <vector>

// A table as it travels between the application server and a client data set: the field list
// and the rows, held column by column so that numbers and dates stay compact.
enum class FieldKind : quint8 {
  String = 1,
  Float = 2,
  DateTime = 3,  // TDateTime: days since 1899-12-30 as a double
  Integer = 4,
};

struct PacketColumn {
  QString name;
  FieldKind kind = FieldKind::String;
  int size = 0;  // characters, for strings; 0 elsewhere

  QStringList texts;            // String columns
  std::vector<double> numbers;  // Float, DateTime and Integer columns
  std::vector<bool> nulls;      // empty when the column holds no null

  bool isNull(qsizetype row) const { return !nulls.empty() && nulls[static_cast<size_t>(row)]; }
  QVariant value(qsizetype row) const;
};

struct DataPacket {
  std::vector<PacketColumn> columns;
  qsizetype rowCount = 0;

  const PacketColumn* column(const QString& name) const;  // case-insensitive, as field names are
  PacketColumn& addColumn(const QString& name, FieldKind kind, int size = 0);

  // Appends one row; values are given in column order and converted to each column's kind.
  void appendRow(const QVariantList& values);

  // Every column has exactly rowCount values and the names are unique.
  std::optional<QString> validate() const;
};
