#include "SqliteCurveScan.h"

#include "DenseDigitCodes.h"
#include "FixedPointSum.h"
#include "PackedKeyTable.h"
#include "ParallelChunks.h"
#include "RemoteError.h"
#include "SqlRun.h"
#include "SqliteCurveScanPages.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace {
using Clock = std::chrono::steady_clock;

// Below this many rows per thread, starting a thread costs more than it saves.
constexpr qint64 kMinRowsPerThread = 50000;
// Ranges per thread, so that a thread slowed by others on the machine does not hold up the rest.
constexpr qint64 kRangesPerThread = 8;
constexpr int kMaxThreads = 32;
// What the second pass reads of every consumption row, in the order addRow takes the columns.
const QString kConsumptionColumns =
    QStringLiteral("SELECT CDFILIAL, NRORDEMPROD, CDPRODUTO, QTCONSUMIDA, VLCUSTOUNIT FROM CONSUMOOP");
// How often (in SQLite's virtual machine steps) a scan looks at the deadline.
constexpr int kProgressSteps = 4096;

sqlite3* handleOf(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

RemoteError sqliteFailure(sqlite3* db, int code) {
  const QString reason = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  return readFailure(EngineFailure::classifySqlite(code, reason), reason, ConsumptionQuery::kSubjectLog,
                     ConsumptionQuery::kSubjectUser);
}

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3* db, const QString& sql) {
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* statement = nullptr;
  const int rc = sqlite3_prepare_v2(db, text.constData(), static_cast<int>(text.size()), &statement, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw sqliteFailure(db, rc);
  }
  return Statement(statement);
}

// Bound as Qt's SQLite driver binds them for the statement-at-once form, so both forms compare
// with the same texts: a text as UTF-16, anything else (the dates) as its text.
void bind(sqlite3* db, sqlite3_stmt* statement, const QVariantList& values, int before) {
  for (int i = 0; i < values.size(); ++i) {
    const QString text = values.at(i).toString();
    const int rc = sqlite3_bind_text16(statement, before + i + 1, text.utf16(), static_cast<int>(text.size() * sizeof(QChar)),
                                       SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) throw sqliteFailure(db, rc);
  }
}

std::string_view textOf(sqlite3_stmt* s, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(s, column))) : std::string_view();
}

// A column of the current row, fetched once with its type as it was read. The scans read every
// column through this: one call into the statement per column, the rest on the value itself.
// Each connection here is used by one thread only, so reading the statement's own value (not a
// protected copy) is safe; it lasts until the next step. A column decoded from the table's pages
// has no statement value: it carries its number or bytes itself (never a text in a column read as
// a number, which goes through SQL).
struct Cell {
  sqlite3_value* value = nullptr;
  int type = SQLITE_NULL;
  const SqliteCurveScanPages::Value* decoded = nullptr;

  static Cell of(sqlite3_stmt* s, int column) {
    sqlite3_value* v = sqlite3_column_value(s, column);
    return {v, sqlite3_value_type(v), nullptr};
  }
  static Cell of(const SqliteCurveScanPages::Value& v) { return {nullptr, v.type, &v}; }
  bool isNull() const { return type == SQLITE_NULL; }
  qint64 integer() const { return value ? sqlite3_value_int64(value) : decoded->integer; }
  double real() const {
    if (value) return sqlite3_value_double(value);
    return type == SQLITE_INTEGER ? static_cast<double>(decoded->integer) : decoded->real;
  }
  std::string_view text() const {
    if (!value) return decoded->bytes;
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return t ? std::string_view(t, static_cast<size_t>(sqlite3_value_bytes(value))) : std::string_view();
  }
};

// A value as a whole number when SQLite would find it equal to one: an integer, or a real
// without a fraction within the integers' range.
bool wholeNumberOf(const Cell& c, qint64* out) {
  if (c.type == SQLITE_INTEGER) {
    *out = c.integer();
    return true;
  }
  if (c.type != SQLITE_FLOAT) return false;
  const double d = c.real();
  if (!(d >= -0x1p63 && d < 0x1p63) || d != std::trunc(d)) return false;
  *out = static_cast<qint64>(d);
  return true;
}

// Appends an encoding of a value under which two values are equal exactly when SQLite's "="
// holds between them: numbers by value (an integer and a real compare numerically), texts and
// blobs by their bytes (BINARY collation), a text never equal to a blob or a number. The join
// columns have the same affinity on both sides, so no conversion applies. False for NULL, which
// equals nothing.
bool appendComparable(const Cell& c, std::string& out) {
  auto appendRaw = [&](const void* data, size_t size) { out.append(static_cast<const char*>(data), size); };
  qint64 whole = 0;
  switch (c.type) {
    case SQLITE_NULL: return false;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      if (wholeNumberOf(c, &whole)) {
        out += 'i';
        appendRaw(&whole, sizeof whole);
      } else {
        const double d = c.real();
        out += 'r';
        appendRaw(&d, sizeof d);
      }
      return true;
    default: {
      out += c.type == SQLITE_BLOB ? 'b' : 't';
      const std::string_view bytes = c.text();
      const auto size = static_cast<quint32>(bytes.size());
      appendRaw(&size, sizeof size);
      out.append(bytes);
      return true;
    }
  }
}

// The usual order key (a branch code of up to 7 bytes and a whole order number) packed; any
// other into the encoding above. The same rule decides for the orders read and for the rows
// matched, so equal keys always land in the same table.
enum class KeyForm { None, Packed, Encoded };

KeyForm orderKey(const Cell& branch, const Cell& number, PackedKey* packed, std::string* encoded) {
  qint64 order = 0;
  if (branch.type == SQLITE_TEXT && wholeNumberOf(number, &order) && PackedKeys::packTextAndNumber(branch.text(), order, packed))
    return KeyForm::Packed;
  encoded->clear();
  if (!appendComparable(branch, *encoded) || !appendComparable(number, *encoded)) return KeyForm::None;
  return KeyForm::Encoded;
}

KeyForm productKey(const Cell& code, PackedKey* packed, std::string* encoded) {
  if (code.type == SQLITE_TEXT && PackedKeys::packText(code.text(), packed)) return KeyForm::Packed;
  encoded->clear();
  return appendComparable(code, *encoded) ? KeyForm::Encoded : KeyForm::None;
}

// Gives each distinct text a number; the groups are numbered pairs, the texts are made once.
class TextNumbers {
 public:
  quint32 numberOf(std::string_view text) {
    const auto [it, added] = numbers_.try_emplace(std::string(text), static_cast<quint32>(texts_.size()));
    if (added) texts_.emplace_back(text);
    return it->second;
  }
  size_t size() const { return texts_.size(); }
  // One shared QString per text, made on first use.
  const QString& text(quint32 number) {
    if (strings_.size() < texts_.size()) strings_.resize(texts_.size());
    QString& s = strings_.at(number);
    if (s.isNull()) {
      const std::string& t = texts_.at(number);
      s = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    return s;
  }

 private:
  std::unordered_map<std::string, quint32> numbers_;
  std::vector<std::string> texts_;
  std::vector<QString> strings_;
};

struct Product {
  quint32 number = 0;  // of its code's text, which the group is named by
  bool hasCost = false;
  double cost = 0;
};

// The usual orders one thread read, each key with its branch's number.
using OrderKeys = std::vector<std::pair<PackedKey, quint32>>;

// The qualifying orders with their branch's number, for orders whose numbers do not fit the
// arrays below (filled by one thread once all are read; read-only after), and the orders of
// unusual keys (filled by the threads reading the orders, under a lock).
class OrderTable {
 public:
  static constexpr size_t kShards = 64;
  static size_t shardOf(const PackedKey& k) {
    return static_cast<size_t>(((k.words[0] * 0xD6E8FEB86659FD93ull) ^ (k.words[1] * 0x9E3779B97F4A7C15ull)) >> 58);
  }
  void addAll(const OrderKeys& orders) {
    for (const auto& [key, branch] : orders) shards_[shardOf(key)].at(key) = branch;
  }
  void addEncoded(const std::string& key, quint32 branch) {
    std::lock_guard lock(encodedLock_);
    encoded_[key] = branch;
  }
  const quint32* find(const PackedKey& key) const { return shards_[shardOf(key)].find(key); }
  const quint32* findEncoded(const std::string& key) const {
    const auto it = encoded_.find(key);
    return it == encoded_.end() ? nullptr : &it->second;
  }

 private:
  PackedKeyTable<quint32> shards_[kShards];
  std::unordered_map<std::string, quint32> encoded_;
  std::mutex encodedLock_;
};

// The usual orders again, as one array per branch indexed by the order number, where the numbers
// of every branch run without large gaps (as order numbers do): a look-up then reads a few
// megabytes of arrays instead of a table of tens of megabytes at random.
class DenseOrders {
 public:
  static constexpr size_t kMaxBranches = 64;

  // False (and nothing kept) when the orders do not have that shape.
  bool build(const std::vector<OrderKeys>& orders) {
    struct Extent {
      quint64 word;
      qint64 first = std::numeric_limits<qint64>::max(), last = std::numeric_limits<qint64>::min();
      size_t count = 0;
    };
    std::vector<Extent> extents;  // few: a branch each
    for (const OrderKeys& keys : orders)
      for (const auto& [k, branch] : keys) {
        auto e = std::find_if(extents.begin(), extents.end(), [&](const Extent& x) { return x.word == k.words[0]; });
        if (e == extents.end()) {
          if (extents.size() == kMaxBranches) return false;
          e = extents.insert(extents.end(), Extent{k.words[0]});
        }
        const auto number = static_cast<qint64>(k.words[1]);
        e->first = std::min(e->first, number);
        e->last = std::max(e->last, number);
        ++e->count;
      }
    if (extents.empty()) return false;
    for (const Extent& e : extents)
      if (FixedPointWord(e.last) - e.first + 1 > FixedPointWord(e.count) * 4 + 4096) return false;
    for (const Extent& e : extents)
      branches_.push_back({e.word, e.first, std::vector<quint32>(static_cast<size_t>(e.last - e.first + 1), 0)});
    for (const OrderKeys& keys : orders)
      for (const auto& [k, branch] : keys) {
        Branch& b = *branchOf(k.words[0]);
        b.numbers[static_cast<size_t>(static_cast<qint64>(k.words[1]) - b.first)] = branch + 1;
      }
    return true;
  }
  bool empty() const { return branches_.empty(); }
  // The branch's number of the order, or none.
  bool find(const PackedKey& k, quint32* branch) const {
    const Branch* b = branchOf(k.words[0]);
    if (!b) return false;
    const FixedPointWord at = FixedPointWord(static_cast<qint64>(k.words[1])) - b->first;
    if (at < 0 || at >= FixedPointWord(b->numbers.size())) return false;
    const quint32 number = b->numbers[static_cast<size_t>(at)];
    if (!number) return false;
    *branch = number - 1;
    return true;
  }

 private:
  struct Branch {
    quint64 word;
    qint64 first;
    std::vector<quint32> numbers;  // the branch's number + 1, 0 where no order qualifies
  };
  const Branch* branchOf(quint64 word) const {
    for (const Branch& b : branches_)
      if (b.word == word) return &b;
    return nullptr;
  }
  Branch* branchOf(quint64 word) {
    for (Branch& b : branches_)
      if (b.word == word) return &b;
    return nullptr;
  }
  std::vector<Branch> branches_;
};

// What every range reads against; filled before the consumption is read, read-only after.
struct Lookups {
  OrderTable orders;
  DenseOrders denseOrders;
  std::mutex branchesLock;  // while the orders are read
  PackedKeyTable<Product> packedProducts;
  std::unordered_map<std::string, Product> encodedProducts;
  DenseDigitCodes<Product> denseProducts;
  TextNumbers branches, products;
};

// A column of the current row as QSqlQuery::value(column).toString() gives it through Qt's SQLite
// driver, so that the products read here are keyed and named as ConsumptionQuery::products()
// reads them. A text is read as UTF-16, which SQLite converts in place: its UTF-8 form read
// before is no longer good after.
QString textAsQtReadsIt(sqlite3_stmt* s, int column) {
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL: return QString();
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(s, column))).toString();
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(s, column)).toString();
    case SQLITE_BLOB: {
      // The bytes' count after the pointer, as SQLite asks: the pointer may convert the value.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(s, column));
      return QVariant(QByteArray(bytes, sqlite3_column_bytes(s, column))).toString();
    }
    default: {
      const auto* units = reinterpret_cast<const QChar*>(sqlite3_column_text16(s, column));
      return QString(units, sqlite3_column_bytes16(s, column) / qsizetype(sizeof(QChar)));
    }
  }
}

// The products in range, for the matching and, where asked for, with their names for the answer.
void readProducts(sqlite3* db, const SqliteCurveScan::Request& request, Lookups& lookups, QHash<QString, ProductInfo>* infos) {
  Statement s = prepare(
      db, QStringLiteral("SELECT P.CDPRODUTO, P.VLCUSTOUNIT, P.CDARVPROD, P.NMPRODUTO, P.SGUNIDADE FROM PRODUTO P WHERE 1 = 1") +
              request.productConditions);
  bind(db, s.get(), request.productValues, 0);
  PackedKey packed;
  std::string encoded;
  const auto addInfo = [&] {
    if (infos)
      infos->insert(textAsQtReadsIt(s.get(), 0),
                    ProductInfo{textAsQtReadsIt(s.get(), 2), textAsQtReadsIt(s.get(), 3), textAsQtReadsIt(s.get(), 4)});
  };
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    const Cell code = Cell::of(s.get(), 0), cost = Cell::of(s.get(), 1);
    const KeyForm form = productKey(code, &packed, &encoded);
    if (form == KeyForm::None) {
      addInfo();
      continue;
    }
    Product p;
    p.number = lookups.products.numberOf(code.text());
    p.hasCost = !cost.isNull();
    p.cost = p.hasCost ? cost.real() : 0;
    if (form == KeyForm::Packed)
      lookups.packedProducts.at(packed) = p;
    else
      lookups.encodedProducts[encoded] = p;
    if (code.type == SQLITE_TEXT)
      lookups.denseProducts.add(code.text(), p);
    else
      lookups.denseProducts.add({}, p);  // a number or a blob: no array
    addInfo();                           // last: it reads the code again as UTF-16
  }
  if (rc != SQLITE_DONE) throw sqliteFailure(db, rc);
  try {
    lookups.denseProducts.build();
  } catch (const std::bad_alloc&) {
    lookups.denseProducts = DenseDigitCodes<Product>();  // the hash table serves alone
  }
}

// The sums of one group in one thread; a term too large for the integers goes to the thread's
// side table (rare: it takes a value of 2^44).
struct Sums {
  FixedPointSum quantity, value;
};
struct LargeTerms {
  double quantity = 0, value = 0;
};

// One thread's groups: a flat array by branch and product number where every pair fits in
// little memory (the usual case: a few branches, their raw materials), else a hash table of the
// pairs met.
class GroupSums {
 public:
  GroupSums(size_t branches, size_t products, bool dense) : products_(products), dense_(dense) {
    if (dense_) {
      sums_.resize(branches * products);
      met_.resize(branches * products);
    }
  }
  void meet(quint32 branch, quint32 product) {
    if (dense_)
      met_[index(branch, product)] = 1;
    else
      hashed_.at(key(branch, product));
  }
  Sums& at(quint32 branch, quint32 product) { return dense_ ? sums_[index(branch, product)] : hashed_.at(key(branch, product)); }
  // Where the pair's sums stay put until the table is gone (the flat array only; a hash table
  // moves its entries as it grows).
  bool stable() const { return dense_; }
  void addLarge(quint32 branch, quint32 product, double quantity, double value) {
    LargeTerms& l = large_[index(branch, product)];
    l.quantity += quantity;
    l.value += value;
  }
  // Every pair met, with its sums.
  template <typename F>
  void forEach(F&& f) const {
    if (dense_) {
      for (size_t i = 0; i < met_.size(); ++i)
        if (met_[i]) f(i, sums_[i]);
    } else {
      hashed_.forEach([&](const PackedKey& k, const Sums& s) { f(static_cast<size_t>(k.words[0]), s); });
    }
  }
  const std::map<size_t, LargeTerms>& large() const { return large_; }
  size_t pairs() const { return sums_.size(); }
  // Another flat array's sums and pairs met, of the same shape, for the pairs from first up to
  // before last.
  void addAll(const GroupSums& other, size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      sums_[i].quantity.add(other.sums_[i].quantity);
      sums_[i].value.add(other.sums_[i].value);
      met_[i] |= other.met_[i];
    }
  }
  size_t index(quint32 branch, quint32 product) const { return size_t(branch) * products_ + product; }

 private:
  PackedKey key(quint32 branch, quint32 product) const { return PackedKey{{index(branch, product), 0}}; }

  size_t products_;
  bool dense_;
  std::vector<Sums> sums_;
  std::vector<unsigned char> met_;
  PackedKeyTable<Sums> hashed_;
  std::map<size_t, LargeTerms> large_;
};

// The terms of the last few rows, each added a few rows after its group's sums were asked for
// from memory. The groups of a range fall all over a flat array of megabytes, so an addition
// made at once would wait for memory at nearly every row; with the request made early, reading
// the next rows hides the wait.
class PendingAdditions {
 public:
  void add(GroupSums& sums, quint32 branch, quint32 product, double quantity, bool costed, double value) {
    if (!sums.stable()) {
      apply(sums, {&sums.at(branch, product), branch, product, quantity, value, costed});
      return;
    }
    Sums* target = &sums.at(branch, product);
    __builtin_prefetch(target, 1);
    Pending& slot = ring_[next_ % kDepth];
    if (next_ >= kDepth) apply(sums, slot);
    slot = {target, branch, product, quantity, value, costed};
    ++next_;
  }
  // Every term still waiting, before the sums are read or the range ends.
  void flush(GroupSums& sums) {
    for (size_t i = next_ > kDepth ? next_ - kDepth : 0; i < next_; ++i) apply(sums, ring_[i % kDepth]);
    next_ = 0;
  }

 private:
  struct Pending {
    Sums* target;
    quint32 branch, product;
    double quantity, value;
    bool costed;
  };
  static constexpr size_t kDepth = 16;

  static void apply(GroupSums& sums, const Pending& p) {
    const bool quantityFits = p.target->quantity.tryAdd(p.quantity);
    const bool valueFits = !p.costed || p.target->value.tryAdd(p.value);
    if (!quantityFits || !valueFits) sums.addLarge(p.branch, p.product, quantityFits ? 0 : p.quantity, valueFits ? 0 : p.value);
  }

  Pending ring_[kDepth];
  size_t next_ = 0;
};

// A flat array of every pair is used up to this many bytes per thread; the threads are fewer
// where it would take more than the budget in all.
constexpr size_t kDenseBytesPerThread = 32u << 20;
constexpr size_t kDenseBytesInAll = 256u << 20;

// The bytes of the database header that change with every commit and with the file: the change
// counter, the page count, the free list and the schema cookie. Read while a read transaction
// holds the file, they tell whether two connections see the same state of the same file.
bool headerOf(sqlite3* db, unsigned char out[20]) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file || !file->pMethods) return false;
  unsigned char header[100];
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return false;
  std::memcpy(out, header + 24, 20);
  return true;
}

// A read transaction on a connection, ended on every path.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3* db) : db_(db) {
    const int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw sqliteFailure(db_, rc);
  }
  ~ReadTransaction() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

 private:
  sqlite3* db_;
};

// A value kept past its statement, with its type.
class ValueCopy {
 public:
  explicit ValueCopy(const sqlite3_value* v) : value_(sqlite3_value_dup(v)) {
    if (!value_) throw std::bad_alloc();
  }
  ValueCopy(ValueCopy&& o) noexcept : value_(std::exchange(o.value_, nullptr)) {}
  ValueCopy& operator=(ValueCopy&&) = delete;
  ~ValueCopy() { sqlite3_value_free(value_); }
  const sqlite3_value* get() const { return value_; }

 private:
  sqlite3_value* value_;
};

// A column as Qt's SQLite driver hands it out, so that a date read here converts as the one the
// statement-at-once form reads.
QVariant qtValueOf(sqlite3_stmt* s, int column) {
  switch (sqlite3_column_type(s, column)) {
    case SQLITE_INTEGER: return QVariant(static_cast<qlonglong>(sqlite3_column_int64(s, column)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(s, column));
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    case SQLITE_BLOB:
      return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(s, column)), sqlite3_column_bytes(s, column)));
    default:
      return QVariant(
          QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(s, column)), sqlite3_column_bytes16(s, column) / 2));
  }
}

// Rows split into ranges that the threads take in turn.
class Ranges {
 public:
  // Counted in 128 bits: rowids may take the whole range of 64.
  Ranges(qint64 first, qint64 last, qint64 count)
      : first_(first),
        span_(FixedPointWord(last) - first + 1),
        count_(span_ <= 0 ? 1 : std::max<FixedPointWord>(1, std::min<FixedPointWord>(count, span_))) {}
  bool empty() const { return span_ <= 0; }
  // The next range not taken, both ends included; false when none is left.
  bool take(qint64* from, qint64* to) {
    if (empty()) return false;
    const qint64 range = next_++;
    if (range >= count_) return false;
    *from = static_cast<qint64>(first_ + span_ / count_ * range + std::min<FixedPointWord>(range, span_ % count_));
    *to = static_cast<qint64>(first_ + span_ / count_ * (range + 1) + std::min<FixedPointWord>(range + 1, span_ % count_) - 1);
    return true;
  }

 private:
  FixedPointWord first_, span_, count_;
  std::atomic<qint64> next_{0};
};

struct RowBounds {
  qint64 first = 0, last = -1;
};

// Each in a statement of its own: SQLite finds a lone MIN or MAX of the rowid at the end of the
// table, but reads every row for the two together.
RowBounds rowBounds(sqlite3* db, const char* table) {
  auto end = [&](const char* which, qint64* out) {
    Statement s = prepare(db, QStringLiteral("SELECT %1(rowid) FROM %2").arg(QLatin1StringView(which), QLatin1StringView(table)));
    const int rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) throw sqliteFailure(db, rc);
    if (sqlite3_column_type(s.get(), 0) == SQLITE_NULL) return false;
    *out = sqlite3_column_int64(s.get(), 0);
    return true;
  };
  RowBounds bounds;
  if (!end("MIN", &bounds.first) || !end("MAX", &bounds.last)) return {};
  return bounds;
}

// A value's type and bytes: two values with the same are the same value to MIN and MAX.
bool identityOf(const Cell& c, std::string& out) {
  out.assign(1, static_cast<char>('0' + c.type));
  switch (c.type) {
    case SQLITE_INTEGER: {
      const qint64 n = c.integer();
      out.append(reinterpret_cast<const char*>(&n), sizeof n);
      return true;
    }
    case SQLITE_FLOAT: {
      const double d = c.real();
      out.append(reinterpret_cast<const char*>(&d), sizeof d);
      return true;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: out.append(c.text()); return true;
    default: return false;
  }
}

// The least and the greatest of the values (none NULL), in that order, as the engine's MIN and
// MAX order them; in statements of a few hundred values each (a compound SELECT takes at most
// 500 terms).
std::vector<ValueCopy> extremesOf(sqlite3* db, std::vector<ValueCopy> values) {
  constexpr size_t kPerStatement = 200;
  for (;;) {
    std::vector<ValueCopy> narrowed;
    for (size_t first = 0; first < values.size(); first += kPerStatement) {
      const size_t count = std::min(kPerStatement, values.size() - first);
      QString sql = QStringLiteral("SELECT MIN(V), MAX(V) FROM (SELECT ? AS V");
      for (size_t i = 1; i < count; ++i) sql += QStringLiteral(" UNION ALL SELECT ?");
      sql += u')';
      Statement s = prepare(db, sql);
      for (size_t i = 0; i < count; ++i) sqlite3_bind_value(s.get(), static_cast<int>(i + 1), values[first + i].get());
      const int rc = sqlite3_step(s.get());
      if (rc != SQLITE_ROW) throw sqliteFailure(db, rc);
      for (int column : {0, 1}) narrowed.emplace_back(sqlite3_column_value(s.get(), column));
    }
    if (values.size() <= kPerStatement) return narrowed;
    values = std::move(narrowed);
  }
}

// The two passes and what the threads share: first each thread reads ranges of the orders, then
// (once one thread has joined their keys into one table) ranges of the consumption.
class Scan {
 public:
  Scan(QString file, const unsigned char* header, const SqliteCurveScan::Request& request, Lookups& lookups, RowBounds orders,
       RowBounds consumption, int threads, bool withPeriod, Clock::time_point deadline)
      : file_(std::move(file)),
        request_(request),
        lookups_(lookups),
        orderRanges_(orders.first, orders.last, threads * kRangesPerThread),
        consumptionRanges_(consumption.first, consumption.last, threads * kRangesPerThread),
        deadline_(deadline),
        withPeriod_(withPeriod),
        sums_(static_cast<size_t>(threads)),
        orderKeys_(static_cast<size_t>(threads)),
        ordersRead_(threads + 1, JoinOrders{this}) {
    std::memcpy(header_, header, sizeof header_);
  }

  // One thread's part, on its own connection.
  void work(int thread) {
    bool arrived = false;
    try {
      scan(thread, arrived);
    } catch (const RemoteError& e) {
      fail(e);
    } catch (const std::exception& e) {
      fail(RemoteError(QStringLiteral("the consumption scan failed: %1").arg(QString::fromUtf8(e.what())),
                       QStringLiteral("Falha ao consultar o consumo da produção.")));
    }
    if (!arrived) ordersRead_.arrive_and_drop();
  }
  // For a thread that could not be started.
  void dropThread() { ordersRead_.arrive_and_drop(); }
  // The caller's part between the passes: read while the threads read the orders.
  void arriveAfterOrders() { ordersRead_.arrive_and_wait(); }
  void stop() { stopped_ = true; }
  // The first failure of any thread, thrown once all have ended.
  void rethrow() const {
    if (failure_) throw *failure_;
  }
  const std::vector<std::unique_ptr<GroupSums>>& sums() const { return sums_; }
  std::vector<ValueCopy> takePeriodEnds() { return std::move(periodEnds_); }
  bool dense() const { return dense_; }
  // Read the consumption from these leaf pages of its table rather than by rowid ranges; set by
  // the caller before the orders are read.
  void usePages(const SqliteCurveScanPages::Layout& layout, std::vector<quint32> leaves) {
    pages_ = layout;
    leaves_ = std::move(leaves);
  }

 private:
  struct ConnectionDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
  };
  struct JoinOrders {
    Scan* scan;
    void operator()() noexcept { scan->joinOrders(); }
  };

  static RemoteError interrupted() {
    return RemoteError(QStringLiteral("the consumption scan was stopped (deadline passed or another range failed)"),
                       QStringLiteral("Falha ao consultar o consumo da produção: a consulta foi interrompida."));
  }
  static int progress(void* self) {
    auto* scan = static_cast<Scan*>(self);
    return scan->stopped_.load(std::memory_order_relaxed) || Clock::now() >= scan->deadline_ ? 1 : 0;
  }
  void checkGoing() const {
    if (stopped_ || Clock::now() >= deadline_) throw interrupted();
  }
  void fail(const RemoteError& e) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = e;
    stopped_ = true;
  }

  // Runs once, on the last thread to finish the orders, while the others wait: how the threads
  // hold their groups, now that the numbers of branches and products are known.
  void joinOrders() {
    if (stopped_) return;
    bool dense = false;
    try {
      dense = lookups_.denseOrders.build(orderKeys_);
    } catch (const std::bad_alloc&) {
      lookups_.denseOrders = DenseOrders();
    }
    if (!dense) {  // the table serves alone
      try {
        for (const OrderKeys& keys : orderKeys_) lookups_.orders.addAll(keys);
      } catch (const std::bad_alloc&) {
        fail(RemoteError(QStringLiteral("no memory for the orders of the curve"),
                         QStringLiteral("Falha ao consultar o consumo da produção: memória insuficiente.")));
        return;
      }
    }
    orderKeys_ = {};
    const size_t branches = lookups_.branches.size(), products = lookups_.products.size();
    const size_t denseBytes = branches * products * (sizeof(Sums) + 1);
    dense_ = denseBytes <= kDenseBytesPerThread;
    consumptionThreads_ = sums_.size();
    if (dense_ && denseBytes * consumptionThreads_ > kDenseBytesInAll)
      consumptionThreads_ = std::max<size_t>(1, kDenseBytesInAll / std::max<size_t>(denseBytes, 1));
  }

  void scan(int thread, bool& arrived) {
    sqlite3* raw = nullptr;
    const QByteArray path = file_.toUtf8();
    const int opened = sqlite3_open_v2(path.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    std::unique_ptr<sqlite3, ConnectionDeleter> db(raw);
    if (opened != SQLITE_OK) throw sqliteFailure(raw, opened);
    const auto remainingMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    sqlite3_busy_timeout(raw, static_cast<int>(std::clamp<qint64>(remainingMs * 3 / 4, 1, 3600 * 1000)));
    sqlite3_progress_handler(raw, kProgressSteps, &Scan::progress, this);
    // Never mapped: a file copied over while it is read would end the server by SIGBUS.
    sqlite3_exec(raw, "PRAGMA mmap_size = 0", nullptr, nullptr, nullptr);
    ReadTransaction transaction(raw);
    const int began = sqlite3_exec(raw, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    if (began != SQLITE_OK) throw sqliteFailure(raw, began);
    // Inside the transaction, so this connection now sees the file as it stays until the end.
    unsigned char header[20];
    if (sqlite3_txn_state(raw, "main") == SQLITE_TXN_NONE || !headerOf(raw, header) ||
        std::memcmp(header, header_, sizeof header) != 0)
      throw RemoteError(QStringLiteral("the database file changed while the consumption was read"),
                        QStringLiteral("Falha ao consultar o consumo da produção: o arquivo do banco de dados mudou durante a "
                                       "consulta. Tente novamente."));

    readOrders(raw, orderKeys_[static_cast<size_t>(thread)]);
    arrived = true;
    ordersRead_.arrive_and_wait();
    checkGoing();
    if (static_cast<size_t>(thread) >= consumptionThreads_) return;
    auto& sums = sums_[static_cast<size_t>(thread)];
    try {
      sums = std::make_unique<GroupSums>(lookups_.branches.size(), lookups_.products.size(), dense_);
    } catch (const std::bad_alloc&) {
      throw RemoteError(QStringLiteral("no memory for the groups of the curve"),
                        QStringLiteral("Falha ao consultar o consumo da produção: memória insuficiente."));
    }
    readConsumption(raw, *sums);
  }

  // NOT INDEXED: a range of the table itself, not a walk of the completion index. With the keys,
  // where asked, the start of each order: every distinct value is kept (there are few, days),
  // and the engine's own MIN and MAX pick this thread's extremes among them; the caller takes
  // the extremes of those.
  void readOrders(sqlite3* db, OrderKeys& keysRead) {
    const QString from =
        QStringLiteral(" FROM ORDEMPROD O NOT INDEXED WHERE O.rowid >= ? AND O.rowid <= ?") + request_.orderConditions;
    Statement keys = prepare(db, QStringLiteral("SELECT O.CDFILIAL, O.NRORDEMPROD") +
                                     (withPeriod_ ? QStringLiteral(", O.DTINICIO") : QString()) + from);
    bind(db, keys.get(), request_.orderValues, 2);
    std::unordered_map<quint64, quint32> branchOfWord;  // the packed branch bytes, by their word
    PackedKey packed;
    std::string encoded, start;
    std::unordered_set<std::string> startsSeen;
    std::vector<ValueCopy> starts;
    qint64 first = 0, end = 0;
    while (orderRanges_.take(&first, &end)) {
      checkGoing();
      sqlite3_reset(keys.get());
      sqlite3_bind_int64(keys.get(), 1, first);
      sqlite3_bind_int64(keys.get(), 2, end);
      int rc;
      while ((rc = sqlite3_step(keys.get())) == SQLITE_ROW) {
        // Every order the filters select has its start in the period, whatever its keys.
        if (withPeriod_) {
          const Cell startCell = Cell::of(keys.get(), 2);
          if (!startCell.isNull() && identityOf(startCell, start) && startsSeen.insert(start).second)
            starts.emplace_back(startCell.value);
        }
        const Cell branch = Cell::of(keys.get(), 0);
        const KeyForm form = orderKey(branch, Cell::of(keys.get(), 1), &packed, &encoded);
        if (form == KeyForm::None) continue;
        if (form == KeyForm::Encoded) {
          lookups_.orders.addEncoded(encoded, branchNumber(branch.text()));
          continue;
        }
        auto it = branchOfWord.find(packed.words[0]);
        if (it == branchOfWord.end()) it = branchOfWord.emplace(packed.words[0], branchNumber(branch.text())).first;
        keysRead.emplace_back(packed, it->second);
      }
      finish(db, rc);
    }
    if (starts.empty()) return;
    std::vector<ValueCopy> ends = extremesOf(db, std::move(starts));
    std::lock_guard lock(periodLock_);
    for (ValueCopy& v : ends) periodEnds_.push_back(std::move(v));
  }

  quint32 branchNumber(std::string_view text) {
    std::lock_guard lock(lookups_.branchesLock);
    return lookups_.branches.numberOf(text);
  }

  // One consumption row matched against the orders and products in memory and added to its
  // group; cell(i) gives its columns CDFILIAL, NRORDEMPROD, CDPRODUTO, QTCONSUMIDA, VLCUSTOUNIT,
  // each asked for only when needed.
  template <typename CellOf>
  void addRow(CellOf&& cell, GroupSums& sums, PendingAdditions& additions, PackedKey& packed, std::string& encoded) const {
    quint32 branchNumber = 0;
    const quint32* branch = nullptr;
    switch (orderKey(cell(0), cell(1), &packed, &encoded)) {
      case KeyForm::None: return;
      case KeyForm::Packed:
        if (!lookups_.denseOrders.empty())
          branch = lookups_.denseOrders.find(packed, &branchNumber) ? &branchNumber : nullptr;
        else
          branch = lookups_.orders.find(packed);
        break;
      case KeyForm::Encoded: branch = lookups_.orders.findEncoded(encoded); break;
    }
    if (!branch) return;
    const Product* product = productOf(cell(2), &packed, &encoded);
    if (!product) return;
    // As in SUM: a row without a quantity, or without any cost, adds nothing, but its group
    // is there.
    sums.meet(*branch, product->number);
    const Cell quantityCell = cell(3);
    if (quantityCell.isNull()) return;
    const double quantity = quantityCell.real();
    const Cell cost = cell(4);
    const bool costed = !cost.isNull() || product->hasCost;
    const double value = quantity * (!cost.isNull() ? cost.real() : product->cost);
    additions.add(sums, *branch, product->number, quantity, costed, value);
  }

  void readConsumption(sqlite3* db, GroupSums& sums) {
    PackedKey packed;
    std::string encoded;
    PendingAdditions additions;
    if (pages_) {
      readConsumptionPages(db, sums, additions, packed, encoded);
      return;
    }
    Statement statement = prepare(db, kConsumptionColumns + QStringLiteral(" WHERE rowid >= ? AND rowid <= ?"));
    sqlite3_stmt* s = statement.get();
    qint64 from = 0, to = 0;
    while (consumptionRanges_.take(&from, &to)) {
      checkGoing();
      sqlite3_reset(s);
      sqlite3_bind_int64(s, 1, from);
      sqlite3_bind_int64(s, 2, to);
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        addRow([s](int c) { return Cell::of(s, c); }, sums, additions, packed, encoded);
      additions.flush(sums);
      finish(db, rc);
    }
  }

  // The consumption from the table's leaf pages, taken in runs by the threads in turn; a row not
  // of the plain shape is read through SQL by its rowid.
  void readConsumptionPages(sqlite3* db, GroupSums& sums, PendingAdditions& additions, PackedKey& packed, std::string& encoded) {
    SqliteCurveScanPages::LeafReader reader(db, *pages_);
    Statement byRowid = prepare(db, kConsumptionColumns + QStringLiteral(" WHERE rowid = ?"));
    sqlite3_stmt* s = byRowid.get();
    const size_t perTake = std::max<size_t>(1, leaves_.size() / (sums_.size() * kRangesPerThread));
    for (;;) {
      const size_t first = nextLeaf_.fetch_add(perTake);
      if (first >= leaves_.size()) break;
      checkGoing();
      const size_t last = std::min(leaves_.size(), first + perTake);
      reader.read(
          leaves_, first, last,
          [&](const SqliteCurveScanPages::Value* v) {
            addRow([v](int c) { return Cell::of(v[c]); }, sums, additions, packed, encoded);
          },
          [&](qint64 rowid) {
            sqlite3_reset(s);
            sqlite3_bind_int64(s, 1, rowid);
            const int rc = sqlite3_step(s);
            if (rc != SQLITE_ROW) {
              finish(db, rc);
              throw RemoteError(QStringLiteral("row %1 of the consumption table, named by its page, is not there").arg(rowid),
                                QStringLiteral("Falha ao consultar o consumo da produção: o arquivo do banco de dados está "
                                               "danificado."),
                                RemoteError::Cause::DatabaseUnreadable);
            }
            addRow([s](int c) { return Cell::of(s, c); }, sums, additions, packed, encoded);
          });
      // Every term in before the row's statement moves on or the range ends.
      additions.flush(sums);
    }
  }

  const Product* productOf(const Cell& code, PackedKey* packed, std::string* encoded) const {
    const Product* product = nullptr;
    if (code.type == SQLITE_TEXT && !lookups_.denseProducts.empty() && lookups_.denseProducts.find(code.text(), &product))
      return product;
    switch (productKey(code, packed, encoded)) {
      case KeyForm::None: return nullptr;
      case KeyForm::Packed: return lookups_.packedProducts.find(*packed);
      case KeyForm::Encoded: {
        const auto it = lookups_.encodedProducts.find(*encoded);
        return it == lookups_.encodedProducts.end() ? nullptr : &it->second;
      }
    }
    return nullptr;
  }

  static void finish(sqlite3* db, int rc) {
    if (rc == SQLITE_DONE) return;
    if ((rc & 0xff) == SQLITE_INTERRUPT) throw interrupted();
    throw sqliteFailure(db, rc);
  }

  const QString file_;
  unsigned char header_[20];
  const SqliteCurveScan::Request& request_;
  Lookups& lookups_;
  Ranges orderRanges_, consumptionRanges_;
  const Clock::time_point deadline_;
  const bool withPeriod_;
  bool dense_ = true;
  size_t consumptionThreads_ = 0;
  std::mutex periodLock_;
  std::vector<ValueCopy> periodEnds_;
  std::vector<std::unique_ptr<GroupSums>> sums_;
  std::vector<OrderKeys> orderKeys_;  // by thread, until joinOrders has made the look-up of them
  std::barrier<JoinOrders> ordersRead_;
  std::optional<SqliteCurveScanPages::Layout> pages_;
  std::vector<quint32> leaves_;
  std::atomic<size_t> nextLeaf_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::optional<RemoteError> failure_;
};
}  // namespace

bool SqliteCurveScan::available(QSqlDatabase& db) {
  sqlite3* handle = handleOf(db);
  if (!handle || !sqlite3_get_autocommit(handle)) return false;
  const char* file = sqlite3_db_filename(handle, "main");
  if (!file || !*file) return false;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA journal_mode", -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  Statement statement(raw);
  if (sqlite3_step(raw) != SQLITE_ROW) return false;
  const std::string_view mode = textOf(raw, 0);
  return mode == "delete" || mode == "truncate" || mode == "persist";
}

namespace {
// The earliest and latest of the threads' extremes, compared by the engine as its MIN and MAX do.
std::pair<QDate, QDate> extremes(sqlite3* db, std::vector<ValueCopy> ends) {
  if (ends.empty()) return {};
  const std::vector<ValueCopy> both = extremesOf(db, std::move(ends));
  Statement s = prepare(db, QStringLiteral("SELECT ?, ?"));
  for (int i : {0, 1}) sqlite3_bind_value(s.get(), i + 1, both[static_cast<size_t>(i)].get());
  const int rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) throw sqliteFailure(db, rc);
  return {dateFromColumn(qtValueOf(s.get(), 0)), dateFromColumn(qtValueOf(s.get(), 1))};
}
}  // namespace

namespace {
// The threads' flat arrays added into one, each part of the pairs by a thread of its own: one
// thread alone would read every array of megabytes in turn while the others wait.
void mergeInParts(GroupSums& merged, const std::vector<std::unique_ptr<GroupSums>>& all, int threads) {
  constexpr size_t kMinPairsPerPart = 16384;
  const size_t pairs = merged.pairs();
  const size_t parts = std::clamp<size_t>(pairs / kMinPairsPerPart, 1, static_cast<size_t>(std::max(threads, 1)));
  auto mergePart = [&merged, &all, pairs, parts](size_t part) {
    for (const auto& sums : all)
      if (sums) merged.addAll(*sums, pairs * part / parts, pairs * (part + 1) / parts);
  };
  std::vector<std::jthread> mergers;
  mergers.reserve(parts);
  for (size_t part = 1; part < parts; ++part) {
    try {
      mergers.emplace_back(mergePart, part);
    } catch (const std::system_error&) {
      mergePart(part);  // no thread to be had: this one does the part
    }
  }
  mergePart(0);
}
}  // namespace

std::vector<ConsumptionTotal> SqliteCurveScan::run(QSqlDatabase& db, const Request& request,
                                                   const ConsumptionQuery::ScanOptions& options) {
  sqlite3* handle = handleOf(db);
  if (!handle)
    throw RemoteError(QStringLiteral("the connection has no SQLite handle"),
                      QStringLiteral("Falha ao consultar o consumo da produção: conexão SQLite indisponível."));
  const QString file = QString::fromUtf8(sqlite3_db_filename(handle, "main"));

  // Held until every range is done: while it reads, no other connection can commit.
  ReadTransaction transaction(handle);
  const RowBounds consumption = rowBounds(handle, "CONSUMOOP");
  const RowBounds orders = rowBounds(handle, "ORDEMPROD");
  unsigned char header[20];
  if (!headerOf(handle, header))
    throw RemoteError(
        QStringLiteral("cannot read the database header of %1").arg(file),
        QStringLiteral("Falha ao consultar o consumo da produção: o cabeçalho do banco de dados não pôde ser lido."));

  const FixedPointWord rows = FixedPointWord(consumption.last) - consumption.first + 1;
  int threads = options.threads > 0 ? options.threads : ParallelChunks::cpusAvailable();
  if (options.threads <= 0) threads = static_cast<int>(std::clamp<FixedPointWord>(rows / kMinRowsPerThread, 1, threads));
  threads = std::min(threads, kMaxThreads);

  Lookups lookups;
  Scan scan(file, header, request, lookups, orders, consumption, threads, options.startPeriod != nullptr, options.deadline);
  {
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<size_t>(threads));
    bool arrived = false;
    int started = 0;
    try {
      // The products are few: read before the threads start, which would otherwise leave this
      // thread a share of a processor while they read the orders.
      readProducts(handle, request, lookups, options.products);
      for (; started < threads; ++started) workers.emplace_back([&scan, t = started] { scan.work(t); });
      if (const auto layout = SqliteCurveScanPages::layoutOf(
              handle, "CONSUMOOP", {"CDFILIAL", "NRORDEMPROD", "CDPRODUTO", "QTCONSUMIDA", "VLCUSTOUNIT"},
              {false, false, false, true, true}))
        scan.usePages(*layout, SqliteCurveScanPages::leafPages(handle, *layout));
      arrived = true;
      scan.arriveAfterOrders();
      if (options.startPeriod) *options.startPeriod = extremes(handle, scan.takePeriodEnds());
    } catch (...) {
      scan.stop();
      for (int t = started; t < threads; ++t) scan.dropThread();
      if (!arrived) scan.arriveAfterOrders();
      throw;  // the threads are joined as the vector goes
    }
  }
  // Each scan thread read through a page cache of its own in an arena of its own; what they
  // freed would otherwise stay resident, call after call.
  malloc_trim(0);
  scan.rethrow();

  // The threads' sums, pair by pair; the integers add up the same in any order.
  const size_t products = lookups.products.size();
  if (products == 0 || lookups.branches.size() == 0) return {};  // nothing could match
  std::map<size_t, LargeTerms> large;
  for (const auto& sums : scan.sums())
    if (sums)
      for (const auto& [index, l] : sums->large()) {
        large[index].quantity += l.quantity;
        large[index].value += l.value;
      }
  std::vector<ConsumptionTotal> result;
  auto addRow = [&](size_t index, const Sums& s) {
    const auto l = large.find(index);
    const double quantity = s.quantity.value() + (l == large.end() ? 0 : l->second.quantity);
    const double value = s.value.value() + (l == large.end() ? 0 : l->second.value);
    result.push_back({lookups.branches.text(static_cast<quint32>(index / products)),
                      lookups.products.text(static_cast<quint32>(index % products)), quantity, value});
  };
  if (scan.dense()) {
    GroupSums merged(lookups.branches.size(), products, true);
    mergeInParts(merged, scan.sums(), threads);
    merged.forEach(addRow);
  } else {
    PackedKeyTable<Sums> merged;
    for (const auto& sums : scan.sums())
      if (sums)
        sums->forEach([&](size_t index, const Sums& s) {
          Sums& m = merged.at(PackedKey{{index, 0}});
          m.quantity.add(s.quantity);
          m.value.add(s.value);
        });
    merged.forEach([&](const PackedKey& key, const Sums& s) { addRow(static_cast<size_t>(key.words[0]), s); });
  }
  return result;
}
