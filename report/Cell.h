#pragma once

#include "TDateTime.h"

#include <QString>

#include <vector>

// One value of a report row. Numbers and dates are doubles (dates as TDateTime), so totals and
// comparisons need no conversion once the row has been read.
struct Cell {
  enum class Kind : quint8 { Null, Text, Number, Date };

  Kind kind = Kind::Null;
  double number = 0;  // Number, and Date as TDateTime
  QString text;       // Text

  static Cell null() { return {}; }
  static Cell ofText(QString t) { return {Kind::Text, 0, std::move(t)}; }
  static Cell ofNumber(double v) { return {Kind::Number, v, {}}; }
  static Cell ofDate(TDateTime d) { return {Kind::Date, d, {}}; }

  bool isNull() const { return kind == Kind::Null; }
  // The value as a number for totals; text and null count as zero.
  double asNumber() const { return kind == Kind::Number ? number : 0.0; }

  friend bool operator==(const Cell& a, const Cell& b) {
    if (a.kind != b.kind) return false;
    return a.kind == Kind::Text ? a.text == b.text : a.number == b.number;
  }
};

using Row = std::vector<Cell>;
