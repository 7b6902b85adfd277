/*
 * Reads the rows of one table straight from the leaf pages of the SQLite file, bypassing the SQL
 * engine for the values. layoutOf checks that the table's shape permits this and records where
 * each wanted column sits. leafPages then walks the b-tree down to the list of leaves, and a
 * LeafReader loads runs of them and decodes one cell at a time. A shape or row it can't decode is
 * handed back for SQL to read, while a malformed page throws. The layout and the leaf list
 * describe the file as it was when read, so they hold only while no write commits.
 */
#include "SqliteCurveScanPages.h"

#include "ConsumptionQuery.h"
#include "RemoteError.h"
#include "SqlRun.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace SqliteCurveScanPages {
namespace {
constexpr unsigned char kInteriorTablePage = 0x05;
constexpr unsigned char kLeafTablePage = 0x0D;
// Bounds the reader's buffer: with pages of 4096 bytes, one read takes at most 256 KiB.
constexpr size_t kPagesPerRead = 64;
// Ends the descent when damaged pages point back at each other.
constexpr int kMaxTreeDepth = 40;

struct PagesStatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using PagesStatement = std::unique_ptr<sqlite3_stmt, PagesStatementDeleter>;

// Null when the statement doesn't compile, which callers take as a reason to refuse the table or
// as a zero.
PagesStatement prepared(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
    sqlite3_finalize(s);
    return nullptr;
  }
  return PagesStatement(s);
}

// The text is asked for before its length, because sqlite3_column_bytes counts the bytes of the
// form the value was last converted to. NULL becomes an empty string.
std::string columnText(sqlite3_stmt* s, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return text ? std::string(text, static_cast<size_t>(sqlite3_column_bytes(s, column))) : std::string();
}

// Folds ASCII letters only, as SQLite does when it compares identifiers.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

qint64 pragmaNumber(sqlite3* db, const char* pragma) {
  PagesStatement s = prepared(db, std::string("PRAGMA ") + pragma);
  return s && sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : 0;
}

// Null when the main database has no open file behind it, as with one in memory.
sqlite3_file* fileOf(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods) return nullptr;
  return file;
}

RemoteError damaged(quint32 page) {
  return RemoteError(QStringLiteral("page %1 of the consumption table is not a valid b-tree page").arg(page),
                     QStringLiteral("Falha ao consultar o consumo da produção: o arquivo do banco de dados está danificado."),
                     RemoteError::Cause::DatabaseUnreadable);
}

// Pages are numbered from 1, so page 3 of 4096 bytes starts at byte 8192. The offset is computed
// in 64 bits because a file can exceed 4 GiB. The caller provides room for count whole pages in
// out.
void readPages(sqlite3_file* file, const Layout& layout, quint32 first, size_t count, unsigned char* out) {
  const int rc = file->pMethods->xRead(file, out, static_cast<int>(count * layout.pageSize),
                                       static_cast<sqlite3_int64>(first - 1) * layout.pageSize);
  if (rc == SQLITE_OK) return;
  // The file ends before a page that the tree refers to, so this counts as damage and not as a
  // failed device.
  if (rc == SQLITE_IOERR_SHORT_READ) throw damaged(first);
  // The text comes from the code alone: a direct xRead leaves no message on the connection.
  const QString reason = QString::fromUtf8(sqlite3_errstr(rc));
  throw readFailure(EngineFailure::classifySqlite(rc, reason), reason, ConsumptionQuery::kSubjectLog,
                    ConsumptionQuery::kSubjectUser);
}

quint32 be16(const unsigned char* p) { return (quint32(p[0]) << 8) | p[1]; }
quint32 be32(const unsigned char* p) { return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3]; }

// SQLite's variable-length integer at p, not reading at or past end; false when it runs past.
inline bool varint(const unsigned char*& p, const unsigned char* end, quint64* out) {
  if (p < end && *p < 0x80) {  // the usual case: one byte
    *out = *p++;
    return true;
  }
  // Each of the first eight bytes gives seven bits, high bits first, and a ninth gives all eight,
  // 64 in total. The bytes 0x81 0x00 give 1 << 7 | 0 = 128.
  quint64 v = 0;
  for (int i = 0; i < 8; ++i) {
    if (p >= end) return false;
    const unsigned char b = *p++;
    v = (v << 7) | (b & 0x7f);
    if (!(b & 0x80)) {
      *out = v;
      return true;
    }
  }
  if (p >= end) return false;
  *out = (v << 8) | *p++;
  return true;
}

// The bytes a value of the serial type takes in the record.
quint64 sizeOfSerial(quint64 type) {
  // Types 8 and 9 are the constants 0 and 1 and take no bytes. From 12 on the length is in the
  // type itself: 18 is a blob of 3 bytes and 19 a text of 3 bytes, the division dropping the odd
  // bit.
  static constexpr quint64 kFixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  return type < 12 ? kFixed[type] : (type - 12) / 2;
}

// The header of the b-tree page starts after the file header on page 1.
size_t headerOffset(quint32 page) { return page == 1 ? 100 : 0; }

// The cell pointers of a page checked against the page: false when one points outside it.
bool cellsFit(const unsigned char* page, quint32 number, size_t headerBytes, quint32 usable, quint32 cells) {
  const size_t pointers = headerOffset(number) + headerBytes;
  if (pointers + 2 * size_t(cells) > usable) return false;
  for (quint32 c = 0; c < cells; ++c) {
    const quint32 at = be16(page + pointers + 2 * c);
    // A cell can't start inside the header or the pointer array. Only its start is checked here;
    // whoever reads the cell checks how far it extends.
    if (at < pointers + 2 * cells || at >= usable) return false;
  }
  return true;
}

// The children of an interior page, in the order of their rowids.
std::vector<quint32> childrenOf(const unsigned char* page, quint32 number, const Layout& layout) {
  const size_t h = headerOffset(number);
  const quint32 cells = be16(page + h + 3);
  if (page[h] != kInteriorTablePage || !cellsFit(page, number, 12, layout.usableSize, cells)) throw damaged(number);
  std::vector<quint32> children;
  children.reserve(cells + 1);
  for (quint32 c = 0; c < cells; ++c) {
    const quint32 at = be16(page + h + 12 + 2 * c);
    if (at + 4 > layout.usableSize) throw damaged(number);
    children.push_back(be32(page + at));
  }
  // The header holds the child to the right of the last cell, so a page with n cells has n + 1
  // children, and this one comes last in rowid order.
  children.push_back(be32(page + h + 8));
  // Checked before any child is read, since page 0 would give a negative file offset.
  for (const quint32 child : children)
    if (child < 1 || child > layout.pageCount) throw damaged(number);
  return children;
}

// Every leaf lies at the same depth of the tree: the pages above it are read, the leaves
// themselves only named (the reader checks each as it reads it).
void collectLeaves(sqlite3_file* file, const Layout& layout, quint32 number, int levelsAbove, std::vector<quint32>& leaves,
                   std::vector<unsigned char>& page, size_t& visited) {
  // A sound tree has no more pages than the file, so passing that count means a page is reached
  // twice.
  if (++visited > layout.pageCount) throw damaged(number);
  // The recursion shares this one buffer and overwrites it, so the children are copied out before
  // descending.
  readPages(file, layout, number, 1, page.data());
  const std::vector<quint32> children = childrenOf(page.data(), number, layout);
  // The children are leaves already, and naming them without reading them spares a read of nearly
  // the whole table.
  if (levelsAbove == 1) {
    leaves.insert(leaves.end(), children.begin(), children.end());
    return;
  }
  for (const quint32 child : children) collectLeaves(file, layout, child, levelsAbove - 1, leaves, page, visited);
}

// How many levels of interior pages lie above the leaves, down the first child of each.
int levelsAboveLeaves(sqlite3_file* file, const Layout& layout, std::vector<unsigned char>& page) {
  quint32 number = layout.root;
  for (int levels = 0; levels <= kMaxTreeDepth; ++levels) {
    readPages(file, layout, number, 1, page.data());
    if (page[headerOffset(number)] == kLeafTablePage) return levels;
    number = childrenOf(page.data(), number, layout).front();
  }
  throw damaged(layout.root);
}
}  // namespace

// An empty result means the table has to be read through SQL; it is not an error. The entries of
// numeric pair with those of columns by index.
std::optional<Layout> layoutOf(sqlite3* db, const char* table, const std::vector<const char*>& columns,
                               const std::vector<bool>& numeric) {
  if (columns.size() > size_t(kMaxColumns) || columns.size() != numeric.size()) return std::nullopt;
  {
    // Texts are handed out as the raw bytes of the file, so they are UTF-8 only if the database
    // is.
    PagesStatement s = prepared(db, "PRAGMA encoding");
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW || columnText(s.get(), 0) != "UTF-8") return std::nullopt;
  }
  Layout layout;
  {
    PagesStatement s = prepared(db, "SELECT rootpage, sql FROM sqlite_schema WHERE type = 'table' AND name = ?");
    if (!s) return std::nullopt;
    sqlite3_bind_text(s.get(), 1, table, -1, SQLITE_STATIC);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return std::nullopt;
    // A virtual table has root page 0 and is refused. The word WITHOUT anywhere in the table's SQL
    // refuses it too, which at worst costs the faster path.
    const qint64 root = sqlite3_column_int64(s.get(), 0);
    // A table without rowids keeps its rows in an index b-tree, of another shape.
    if (root < 1 || upper(columnText(s.get(), 1)).find("WITHOUT") != std::string::npos) return std::nullopt;
    layout.root = static_cast<quint32>(root);
  }
  {
    // hidden: 0 for a column stored in the record; a generated one would move the places after it.
    PagesStatement s = prepared(db, std::string("PRAGMA table_xinfo(\"") + table + "\")");
    if (!s) return std::nullopt;
    std::vector<std::string> names;
    int keyColumns = 0;
    std::string integerKey;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      if (sqlite3_column_int(s.get(), 6) != 0) return std::nullopt;
      names.push_back(upper(columnText(s.get(), 1)));
      // Field 5 is the column's place in the primary key, counted from 1, and 0 outside it.
      if (sqlite3_column_int(s.get(), 5) > 0) {
        ++keyColumns;
        if (upper(columnText(s.get(), 2)) == "INTEGER") integerKey = names.back();
      }
    }
    // A lone INTEGER PRIMARY KEY is the rowid itself, stored in the record as NULL.
    const std::string rowidAlias = keyColumns == 1 ? integerKey : std::string();
    layout.columns = static_cast<int>(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
      const std::string wanted = upper(columns[c]);
      size_t at = 0;
      while (at < names.size() && names[at] != wanted) ++at;
      // The place must fit the arrays in decode, which hold kMaxPosition + 1 entries. The rowid
      // alias is refused because decode would report its stored NULL as the value.
      if (at == names.size() || at > size_t(kMaxPosition) || wanted == rowidAlias) return std::nullopt;
      layout.position[c] = static_cast<int>(at);
      layout.numeric[c] = numeric[c];
    }
  }
  sqlite3_file* file = fileOf(db);
  unsigned char header[100];
  if (!file || file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return std::nullopt;
  layout.pageSize = static_cast<quint32>(pragmaNumber(db, "page_size"));
  layout.pageCount = static_cast<quint32>(pragmaNumber(db, "page_count"));
  // Byte 20 of the file header is the space reserved at the end of every page, which holds no
  // cells.
  if (layout.pageSize < 512 || layout.pageSize > 65536 || header[20] >= layout.pageSize / 2 || layout.root > layout.pageCount)
    return std::nullopt;
  layout.usableSize = layout.pageSize - header[20];
  return layout;
}

std::vector<quint32> leafPages(sqlite3* db, const Layout& layout) {
  sqlite3_file* file = fileOf(db);
  if (!file) throw damaged(layout.root);
  std::vector<unsigned char> page(layout.pageSize);
  const int levels = levelsAboveLeaves(file, layout, page);
  // A small table fits in its root page, which is then the only leaf.
  if (levels == 0) return {layout.root};
  std::vector<quint32> leaves;
  size_t visited = 0;
  collectLeaves(file, layout, layout.root, levels, leaves, page, visited);
  return leaves;
}

// Keeps the furthest wanted position, so that decode can stop there in each record's header.
LeafReader::LeafReader(sqlite3* db, const Layout& layout) : file_(fileOf(db)), layout_(layout) {
  if (!file_) throw damaged(layout.root);
  for (int c = 0; c < layout_.columns; ++c) lastPosition_ = std::max(lastPosition_, layout_.position[c]);
}

// Loads consecutive page numbers in one read and returns how many, for the caller to advance by.
// With leaves 7, 8, 9, 12 and first at 0 it reads three pages. It needs first < last, and it
// overwrites the pages of the previous call.
size_t LeafReader::fetch(const std::vector<quint32>& leaves, size_t first, size_t last) {
  size_t run = 1;
  while (first + run < last && run < kPagesPerRead && leaves[first + run] == leaves[first] + run) ++run;
  buffer_.resize(run * layout_.pageSize);
  readPages(file_, layout_, leaves[first], run, buffer_.data());
  return run;
}

// Has to pass before decode is called on the page, because decode follows the cell pointers
// without checking them again.
int LeafReader::cellCount(const unsigned char* page, quint32 number) const {
  const size_t h = headerOffset(number);
  const quint32 cells = be16(page + h + 3);
  if (page[h] != kLeafTablePage || !cellsFit(page, number, 8, layout_.usableSize, cells)) throw damaged(number);
  return static_cast<int>(cells);
}

// False means that SQL must read this row, found by *rowid, which is set before any such return;
// values may then be partly filled. It throws only when the cell's two leading integers run off
// the page.
bool LeafReader::decode(const unsigned char* page, quint32 number, int cell, Value* values, qint64* rowid) const {
  const unsigned char* const pageEnd = page + layout_.usableSize;
  const unsigned char* p = page + be16(page + headerOffset(number) + 8 + 2 * cell);
  quint64 payload = 0, key = 0;
  if (!varint(p, pageEnd, &payload) || !varint(p, pageEnd, &key)) throw damaged(number);
  *rowid = static_cast<qint64>(key);
  // A payload beyond this spills to overflow pages: SQL reads that row.
  if (payload > layout_.usableSize - 35 || payload > quint64(pageEnd - p)) return false;
  const unsigned char* const record = p;
  const unsigned char* const recordEnd = p + payload;
  quint64 headerBytes = 0;
  if (!varint(p, recordEnd, &headerBytes) || headerBytes > payload) return false;
  const unsigned char* const headerEnd = record + headerBytes;
  quint64 types[kMaxPosition + 1];
  quint64 offsets[kMaxPosition + 1];
  // The values follow the header in column order. A header of 4 bytes with types 1, 19 and 0 puts
  // them at offsets 4, 5 and 8, in a payload of 8 bytes.
  quint64 offset = headerBytes;
  for (int column = 0; column <= lastPosition_; ++column) {
    // Fewer columns in the record (added later to the table) read as their default: SQL.
    if (p >= headerEnd || !varint(p, headerEnd, &types[column])) return false;
    offsets[column] = offset;
    const quint64 size = sizeOfSerial(types[column]);
    if (size > payload - offset) return false;  // past the record (and never wrapping around)
    offset += size;
  }
  for (int c = 0; c < layout_.columns; ++c) {
    const quint64 type = types[layout_.position[c]];
    const unsigned char* v = record + offsets[layout_.position[c]];
    Value& out = values[c];
    if (type == 0) {
      out.type = SQLITE_NULL;
    } else if (type <= 6) {
      const int size = static_cast<int>(sizeOfSerial(type));
      qint64 n = static_cast<signed char>(v[0]);  // the sign from the first byte
      // Big-endian, shifted as unsigned because the value may be negative: the bytes FF FE give
      // -1, then -2.
      for (int i = 1; i < size; ++i) n = static_cast<qint64>(static_cast<quint64>(n) << 8 | v[i]);
      // SQLite stores a whole number in a REAL column as an integer, so a numeric column can yield
      // either type.
      out.type = SQLITE_INTEGER;
      out.integer = n;
    } else if (type == 7) {
      quint64 bits = 0;
      for (int i = 0; i < 8; ++i) bits = bits << 8 | v[i];
      std::memcpy(&out.real, &bits, sizeof bits);
      // SQLite reads a NaN as NULL, so the row is left to it.
      if (std::isnan(out.real)) return false;
      out.type = SQLITE_FLOAT;
    } else if (type == 8 || type == 9) {
      out.type = SQLITE_INTEGER;
      out.integer = type == 9 ? 1 : 0;
    } else if (type >= 12 && !layout_.numeric[c]) {
      out.type = type % 2 ? SQLITE_TEXT : SQLITE_BLOB;
      // A view into the page, not a copy: it is valid only until the page's buffer is filled
      // again.
      out.bytes = std::string_view(reinterpret_cast<const char*>(v), static_cast<size_t>(sizeOfSerial(type)));
    } else {
      return false;  // a text where a number is read, or a reserved type: as SQL converts it
    }
  }
  return true;
}

}  // namespace SqliteCurveScanPages
