#pragma once

#include <QtGlobal>

#include <sqlite3.h>

#include <optional>
#include <string_view>
#include <vector>

// The rows of a rowid table read straight from the leaf pages of its b-tree, through a
// connection's own file handle, instead of through a statement: for ten million rows the
// statement's virtual machine costs more than the rest of the curve. Only rows of the plain shape
// are decoded here (every column in the page itself, numbers and texts of the usual forms); any
// other row is named by its rowid for the caller to read through SQL, so what the caller sees is
// always what SQLite itself would give. The pages are read while the connection holds a read
// transaction (rollback journal: no commit can fall in between), so they are the state it sees.
namespace SqliteCurveScanPages {

// One column of a row as SQLite gives it: a type (SQLITE_NULL, _INTEGER, _FLOAT, _TEXT, _BLOB)
// and the value of that type.
struct Value {
  int type = SQLITE_NULL;
  qint64 integer = 0;
  double real = 0;
  std::string_view bytes;  // a text's or blob's, valid until the next page is read
};

constexpr int kMaxColumns = 8;
constexpr int kMaxPosition = 63;  // the furthest place in the record a wanted column may have

// Where the table lies and where the wanted columns are in its records.
struct Layout {
  quint32 root = 0;
  quint32 pageSize = 0, usableSize = 0, pageCount = 0;
  int columns = 0;
  int position[kMaxColumns] = {};  // each wanted column's place in the record
  bool numeric[kMaxColumns] = {};  // a column read as a number: a text or blob there goes to SQL
};

// The table's layout when its rows can be read this way: a UTF-8 database, a rowid table whose
// wanted columns are stored in every record (no generated column before them, none the rowid
// itself); none otherwise, and the caller reads through SQL.
std::optional<Layout> layoutOf(sqlite3* db, const char* table, const std::vector<const char*>& columns,
                               const std::vector<bool>& numeric);

// The table's leaf pages, in the order of their rowids. Throws RemoteError when a page is not
// what a b-tree page must be (a damaged file).
std::vector<quint32> leafPages(sqlite3* db, const Layout& layout);

// Reads leaf pages through one connection's file and hands out their rows.
class LeafReader {
 public:
  LeafReader(sqlite3* db, const Layout& layout);

  // Reads the pages of leaves[first, last) (runs of neighbouring pages in one read each) and
  // calls row(values) for each plain row, odd(rowid) for any other. Throws RemoteError when a
  // read fails or a page is damaged.
  template <typename Row, typename Odd>
  void read(const std::vector<quint32>& leaves, size_t first, size_t last, Row&& row, Odd&& odd) {
    Value values[kMaxColumns];
    while (first < last) {
      const size_t run = fetch(leaves, first, last);
      for (size_t i = 0; i < run; ++i) {
        const unsigned char* page = buffer_.data() + i * layout_.pageSize;
        const int cells = cellCount(page, leaves[first + i]);
        for (int c = 0; c < cells; ++c) {
          qint64 rowid = 0;
          if (decode(page, leaves[first + i], c, values, &rowid))
            row(static_cast<const Value*>(values));
          else
            odd(rowid);
        }
      }
      first += run;
    }
  }

 private:
  size_t fetch(const std::vector<quint32>& leaves, size_t first, size_t last);
  int cellCount(const unsigned char* page, quint32 number) const;
  bool decode(const unsigned char* page, quint32 number, int cell, Value* values, qint64* rowid) const;

  sqlite3_file* file_;
  Layout layout_;
  int lastPosition_ = 0;
  std::vector<unsigned char> buffer_;
};

}  // namespace SqliteCurveScanPages
