#pragma once

#include <QDate>
#include <QStringList>

#include <cstdint>
#include <string_view>

// One value of a generated row. Texts are UTF-8 views valid until the next row, so that a loader
// can hand them to the engine without a copy.
struct Cell {
  enum class Type : std::uint8_t { Null, Text, Real, Integer, Date };
  Type type = Type::Null;
  std::string_view text;
  double real = 0;
  std::int64_t integer = 0;
  QDate date;

  static Cell null() { return {}; }
  static Cell ofText(std::string_view t) {
    Cell c;
    c.type = Type::Text;
    c.text = t;
    return c;
  }
  static Cell ofReal(double v) {
    Cell c;
    c.type = Type::Real;
    c.real = v;
    return c;
  }
  static Cell ofInteger(std::int64_t v) {
    Cell c;
    c.type = Type::Integer;
    c.integer = v;
    return c;
  }
  static Cell ofDate(const QDate& d) {
    Cell c;
    c.type = Type::Date;
    c.date = d;
    return c;
  }
};

// Receives the rows of one table after another, parents before children.
class RowSink {
 public:
  virtual ~RowSink() = default;
  virtual void beginTable(const QString& table, const QStringList& columns) = 0;
  virtual void row(const Cell* cells, int count) = 0;
  virtual void endTable() = 0;
};
