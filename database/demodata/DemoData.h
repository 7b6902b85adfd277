#pragma once

#include "DatabaseProfile.h"
#include "RowSink.h"

#include <QSqlDatabase>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The demo company: branches, a three-level product tree, production orders over two years,
// stock lots with sub-lots and the raw-material consumption of each order. Everything follows
// from the seed and the size, so the same arguments always give the same rows.
namespace DemoData {

struct Size {
  int branches = 3;
  std::int64_t products = 24;  // last-level products; the upper levels of the tree come on top
  std::int64_t orders = 20;
  std::int64_t consumptions = 60;
};

// tiny (the test fixture), demo (the first-run database), 1m and 10m (consumption rows).
std::optional<Size> namedSize(const QString& name);
QStringList sizeNames();

// The product picture stored in TABPICTURE: the three-level mask wide enough for the size.
struct Picture {
  QString mask;  // mask-editor syntax "mask;keepLiterals;blank"
  int levels = 3;
};
Picture pictureFor(const Size& size);

// The first day of the two years of production orders.
QDate firstOrderDate();

using Progress = std::function<void(std::int64_t done, std::int64_t total)>;

// Writes every table, parents first, into the sink.
void generate(std::uint64_t seed, const Size& size, RowSink& sink, const Progress& progress = {});

// Loads the demo company into an open connection in one transaction: creates the tables when
// they are missing (and then the indexes after the rows), refuses tables that already hold
// rows, and rolls everything back on failure. Throws DatabaseError.
void load(QSqlDatabase& db, std::uint64_t seed, const Size& size, const Progress& progress = {});

}  // namespace DemoData
