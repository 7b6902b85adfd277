#pragma once

#include <QSqlDatabase>

// A small crafted company for the server tests, on top of an empty schema. Each branch is one
// case of the ABC curve (the classes are written out in the tests):
//   0001  a tie at the 80% boundary: 60, 20, 20 (orders outside the completion range add more)
//   0002  a single item
//   0003  consumption and returns that cancel out: a total of zero
//   0004  a raw material whose returns outweigh its consumption
//   0005  a raw material without any cost, and consumption costs that override the product's
// Lots: L1 (sub-lots 01 and 02) in 0001, L1 in 0003, L2 and "L7 " (trailing blank) in 0002, and
// the lots the consumption draws from.
namespace FixtureCompany {
// Throws std::runtime_error naming the statement that failed.
void load(QSqlDatabase& db);
}  // namespace FixtureCompany
