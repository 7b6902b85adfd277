#pragma once

#include "Cell.h"

#include <QVariant>

// What the layout expects of a field, so that a value the driver hands over in another type
// (SQLite keeps dates as ISO text) still prints and sums as the column says.
enum class FieldHint : quint8 { Any, Text, Number, Date };

namespace CellConv {
Cell fromVariant(const QVariant& value, FieldHint hint);
// A value the driver gave as a number, or as a text (never null).
Cell fromNumber(double number, FieldHint hint);
Cell fromText(const QString& text, FieldHint hint);
// "yyyy-MM-dd", optionally followed by a time; nullopt-like invalid date otherwise.
bool parseIsoDate(const QString& text, TDateTime* out);
}  // namespace CellConv
