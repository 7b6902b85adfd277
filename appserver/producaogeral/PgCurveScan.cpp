#include "PgCurveScan.h"

#include "DenseDigitCodes.h"
#include "FixedPointSum.h"
#include "PackedKeyTable.h"
#include "ParallelChunks.h"
#include "PgFurtherConnections.h"
#include "RemoteError.h"
#include "SqlRun.h"

#include <QDate>
#include <QHostAddress>
#include <QSqlDriver>
#include <QtEndian>

#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {
using PgClock = std::chrono::steady_clock;

constexpr int kPgMaxConnections = 32;
// Below this many pages of consumption (about eighty rows each) per connection, opening another
// connection costs more than it saves.
constexpr qint64 kPgMinPagesPerConnection = 1024;
// Ranges per connection, so that a connection slowed by others on the machine does not hold up
// the rest (the orders are fewer rows, in fewer ranges).
constexpr qint64 kPgRangesPerConnection = 8;
constexpr qint64 kPgOrderRangesPerConnection = 4;
// Branches times products up to this many are summed in a flat array per connection (32 bytes
// each), more in a hash table of the pairs met.
constexpr qint64 kPgMaxFlatGroups = qint64(1) << 20;

// The type codes of the columns read (pg_type).
constexpr Oid kPgInt2 = 21, kPgInt4 = 23, kPgInt8 = 20, kPgText = 25, kPgVarchar = 1043, kPgFloat8 = 701;

struct PgResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, PgResultDeleter>;

PGconn* pgHandleOf(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  // Qt's driver names the handle's type after the struct (pg_conn*), not its typedef.
  if (!handle.isValid() || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
    return nullptr;
  return *static_cast<PGconn* const*>(handle.constData());
}

RemoteError pgFailure(const QString& reason) {
  return readFailure(EngineFailure::Kind::Other, reason, ConsumptionQuery::kSubjectLog, ConsumptionQuery::kSubjectUser);
}

RemoteError pgFailure(PGconn* c) { return pgFailure(QString::fromUtf8(PQerrorMessage(c)).trimmed()); }

RemoteError pgInterrupted() {
  return RemoteError(QStringLiteral("the consumption scan was stopped (deadline passed or another range failed)"),
                     QStringLiteral("Falha ao consultar o consumo da produção: a consulta foi interrompida."));
}

PgResult pgExec(PGconn* c, const QByteArray& sql, ExecStatusType expected) {
  PgResult r(PQexec(c, sql.constData()));
  if (PQresultStatus(r.get()) != expected) throw pgFailure(c);
  return r;
}

// sql with its placeholders (?) bound in order from values: dates as ISO text, texts as their
// bytes in binary (so a text holding a NUL is refused by the server, as it refuses to store one,
// rather than cut short); the result in binary.
PgResult pgQuery(PGconn* c, const QString& sql, const QVariantList& values) {
  QString numbered;
  int n = 0;
  for (const QChar ch : sql) {
    if (ch == u'?')
      numbered += QStringLiteral("$%1").arg(++n);
    else
      numbered += ch;
  }
  std::vector<QByteArray> bytes;
  std::vector<int> lengths, formats;
  for (const QVariant& v : values) {
    const bool date = v.metaType().id() == QMetaType::QDate;
    bytes.push_back(date ? v.toDate().toString(Qt::ISODate).toUtf8() : v.toString().toUtf8());
    lengths.push_back(static_cast<int>(bytes.back().size()));
    formats.push_back(date ? 0 : 1);
  }
  std::vector<const char*> params;
  for (const QByteArray& b : bytes) params.push_back(b.constData());
  PgResult r(PQexecParams(c, numbered.toUtf8().constData(), n, nullptr, params.data(), lengths.data(), formats.data(), 1));
  if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) throw pgFailure(c);
  return r;
}

bool pgIsText(Oid type) { return type == kPgText || type == kPgVarchar; }
bool pgIsInteger(Oid type) { return type == kPgInt2 || type == kPgInt4 || type == kPgInt8; }

// Binary values as the server sends them (network byte order).
qint64 pgInteger(const char* p, int length) {
  if (length == 2) return qFromBigEndian<qint16>(p);
  if (length == 4) return qFromBigEndian<qint32>(p);
  return qFromBigEndian<qint64>(p);
}
double pgDouble(const char* p) { return std::bit_cast<double>(qFromBigEndian<quint64>(p)); }

// Short texts by number, in the order first met.
class PgTextNumbers {
 public:
  qint32 find(std::string_view text) const {
    PackedKey key;
    if (PackedKeys::packText(text, &key)) {
      const qint32* n = packed_.find(key);
      return n ? *n - 1 : -1;
    }
    const auto it = long_.find(std::string(text));
    return it == long_.end() ? -1 : it->second;
  }
  qint32 insert(std::string_view text) {
    PackedKey key;
    qint32* slot = nullptr;
    if (PackedKeys::packText(text, &key)) {
      slot = &packed_.at(key);
      if (*slot) return *slot - 1;
    } else if (const auto it = long_.find(std::string(text)); it != long_.end()) {
      return it->second;
    }
    const auto n = static_cast<qint32>(texts_.size());
    texts_.emplace_back(text);
    if (slot)
      *slot = n + 1;
    else
      long_.emplace(texts_.back(), n);
    return n;
  }
  qsizetype size() const { return static_cast<qsizetype>(texts_.size()); }
  const std::string& text(qint32 n) const { return texts_[static_cast<size_t>(n)]; }

 private:
  PackedKeyTable<qint32> packed_;  // number + 1
  std::unordered_map<std::string, qint32> long_;
  std::vector<std::string> texts_;
};

// The qualifying order numbers of one branch: a bit per number where they run without large
// gaps, else a set.
class PgBranchOrders {
 public:
  void build(std::vector<qint64>& numbers) {
    if (numbers.empty()) return;
    const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
    const quint64 span = static_cast<quint64>(*high) - static_cast<quint64>(*low) + 1;
    first_ = *low;
    if (span <= 64 * static_cast<quint64>(numbers.size()) + 4096) {
      span_ = span;
      bits_.assign((span + 63) / 64, 0);
      for (const qint64 n : numbers) {
        const quint64 i = static_cast<quint64>(n) - static_cast<quint64>(first_);
        bits_[i >> 6] |= quint64(1) << (i & 63);
      }
    } else {
      set_.insert(numbers.begin(), numbers.end());
    }
  }
  bool contains(qint64 n) const {
    if (span_) {
      const quint64 i = static_cast<quint64>(n) - static_cast<quint64>(first_);
      return i < span_ && ((bits_[i >> 6] >> (i & 63)) & 1);
    }
    return set_.count(n) != 0;
  }

 private:
  qint64 first_ = 0;
  quint64 span_ = 0;
  std::vector<quint64> bits_;
  std::unordered_set<qint64> set_;
};

struct PgProduct {
  double cost = 0;
  bool hasCost = false;
};

// What every consumption row is matched against, read before the first one.
struct PgLookup {
  PgTextNumbers branches;  // of the qualifying orders
  std::vector<PgBranchOrders> orders;
  PgTextNumbers productCodes;                 // in the filter's range
  DenseDigitCodes<qint32> denseProductCodes;  // the numbers of productCodes
  std::vector<PgProduct> products;
  bool flat = true;
};

// The orders one connection read: (branch among its own, order number).
struct PgOrderPart {
  PgTextNumbers branches;
  std::vector<std::pair<qint32, qint64>> orders;
};

struct PgGroupSums {
  FixedPointSum quantity, value;
};
// The terms FixedPointSum refuses, summed as doubles.
struct PgLargeSums {
  double quantity = 0, value = 0;
};

// One connection's totals, by group (branch number times products plus product number).
struct PgTotals {
  std::vector<PgGroupSums> flatSums;
  std::vector<quint8> flatSeen;
  PackedKeyTable<PgGroupSums> pairs;
  std::unordered_map<quint64, PgLargeSums> large;

  PgGroupSums& at(quint64 group, bool flat) {
    if (flat) {
      flatSeen[group] = 1;
      return flatSums[group];
    }
    PackedKey key;
    key.words[0] = group;
    return pairs.at(key);
  }
};

// PostgreSQL's float8 arithmetic refuses a result out of range that its operands are not.
void pgCheckProduct(double product, double a, double b) {
  if (std::isinf(product) && !std::isinf(a) && !std::isinf(b)) throw pgFailure(QStringLiteral("value out of range: overflow"));
  if (product == 0.0 && a != 0.0 && b != 0.0) throw pgFailure(QStringLiteral("value out of range: underflow"));
}
void pgAddLarge(double& sum, double term) {
  const double r = sum + term;
  if (std::isinf(r) && !std::isinf(sum) && !std::isinf(term)) throw pgFailure(QStringLiteral("value out of range: overflow"));
  sum = r;
}

// A binary COPY row: the field count, then each field's length (-1 for NULL) and bytes.
class PgCopyRow {
 public:
  static constexpr int kFields = 5;
  // False for the trailer; throws on a row that is not of kFields fields within the message.
  bool read(const char* data, int size, bool* headerSeen) {
    const char* p = data;
    const char* end = data + size;
    if (!*headerSeen) {
      static constexpr char kSignature[] = "PGCOPY\n\377\r\n";
      if (size < 19 || std::memcmp(p, kSignature, 11) != 0) throw malformed();
      const qint32 extension = qFromBigEndian<qint32>(p + 15);
      if (extension < 0 || extension > size - 19) throw malformed();
      p += 19 + extension;
      *headerSeen = true;
    }
    if (end - p < 2) throw malformed();
    const qint16 count = qFromBigEndian<qint16>(p);
    p += 2;
    if (count == -1) return false;
    if (count != kFields) throw malformed();
    for (int f = 0; f < kFields; ++f) {
      if (end - p < 4) throw malformed();
      const qint32 length = qFromBigEndian<qint32>(p);
      p += 4;
      if (length < 0) {
        value[f] = nullptr;
        length_[f] = 0;
        continue;
      }
      if (end - p < length) throw malformed();
      value[f] = p;
      length_[f] = length;
      p += length;
    }
    return true;
  }
  std::string_view text(int f) const { return {value[f], static_cast<size_t>(length_[f])}; }
  bool isNull(int f) const { return value[f] == nullptr; }
  int length(int f) const { return length_[f]; }

  const char* value[kFields] = {};

 private:
  static RemoteError malformed() { return pgFailure(QStringLiteral("unexpected data in the binary copy of CONSUMOOP")); }
  int length_[kFields] = {};
};

// The page ranges of a table read in parts: [first, next first), the last one open.
struct PgRanges {
  qint64 pages = 0, count = 1;
  QByteArray condition(const char* alias, qint64 i) const {
    const qint64 from = pages * i / count;
    QByteArray c = QByteArray(alias) + ".ctid >= '(" + QByteArray::number(from) + ",0)'";
    if (i + 1 < count) c += QByteArray(" AND ") + alias + ".ctid < '(" + QByteArray::number(pages * (i + 1) / count) + ",0)'";
    return c;
  }
};

class PgScan {
 public:
  PgScan(PGconn* own, const PgCurveScan::Request& request, const ConsumptionQuery::ScanOptions& options)
      : own_(own),
        request_(request),
        deadline_(options.deadline),
        threads_(options.threads),
        connectionsUsed_(options.connectionsUsed) {}

  std::optional<std::vector<ConsumptionTotal>> run();

 private:
  struct Worker {
    PGconn* connection = nullptr;
    PgFurtherConnections::Connection owned;  // the further connections
    PgOrderPart orders;
    PgTotals totals;
  };

  bool prepare();
  void runWorker(Worker& w, bool own);
  void connect(Worker& w);
  void readOrders(Worker& w, qint64 range);
  void readConsumption(Worker& w, qint64 range);
  void readProducts();
  void buildOrders();
  std::vector<ConsumptionTotal> merge();
  void checkGoing() const {
    if (stopped_.load(std::memory_order_relaxed) || PgClock::now() >= deadline_) throw pgInterrupted();
  }
  void fail(std::exception_ptr e) {
    {
      std::lock_guard lock(mutex_);
      if (!error_) error_ = std::move(e);
      stopped_ = true;
    }
    changed_.notify_all();
  }
  void waitForOrders();

  PGconn* own_;
  const PgCurveScan::Request& request_;
  PgClock::time_point deadline_;
  int threads_;
  int* connectionsUsed_;
  QByteArray snapshot_;
  PgRanges orderRanges_, consumptionRanges_;
  // Before the workers: a worker's connection not given back is closed before the lease ends.
  std::optional<PgFurtherConnections::Lease> lease_;
  std::vector<Worker> workers_;
  PgLookup lookup_;

  std::atomic<qint64> nextOrderRange_{0}, nextConsumptionRange_{0};
  std::atomic<bool> stopped_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  qint64 orderRangesDone_ = 0;  // under mutex_
  bool lookupReady_ = false;    // under mutex_
  std::exception_ptr error_;    // under mutex_
};

// The snapshot, the tables' sizes and the types of the columns read; false where the scan cannot
// read them as the plain statement would.
bool PgScan::prepare() {
  PgResult setup(PQexec(own_,
                        "SELECT pg_export_snapshot(),"
                        " pg_relation_size('CONSUMOOP') / current_setting('block_size')::int8,"
                        " pg_relation_size('ORDEMPROD') / current_setting('block_size')::int8"));
  if (PQresultStatus(setup.get()) != PGRES_TUPLES_OK || PQntuples(setup.get()) != 1) return false;
  snapshot_ = PQgetvalue(setup.get(), 0, 0);
  consumptionRanges_.pages = QByteArray(PQgetvalue(setup.get(), 0, 1)).toLongLong();
  orderRanges_.pages = QByteArray(PQgetvalue(setup.get(), 0, 2)).toLongLong();
  PgResult columns(PQexec(own_,
                          "SELECT C.CDFILIAL, C.NRORDEMPROD, C.CDPRODUTO, C.QTCONSUMIDA, C.VLCUSTOUNIT, O.CDFILIAL,"
                          " O.NRORDEMPROD, P.CDPRODUTO, P.VLCUSTOUNIT FROM CONSUMOOP C, ORDEMPROD O, PRODUTO P LIMIT 0"));
  if (PQresultStatus(columns.get()) != PGRES_TUPLES_OK) return false;
  const Oid expected[] = {kPgText, kPgInt8, kPgText, kPgFloat8, kPgFloat8, kPgText, kPgInt8, kPgText, kPgFloat8};
  for (int i = 0; i < 9; ++i) {
    const Oid type = PQftype(columns.get(), i);
    const bool fits = expected[i] == kPgText ? pgIsText(type) : expected[i] == kPgInt8 ? pgIsInteger(type) : type == expected[i];
    if (!fits) return false;
  }
  const qint64 bySize = std::max<qint64>(1, consumptionRanges_.pages / kPgMinPagesPerConnection);
  const int wanted =
      std::clamp<int>(threads_ > 0 ? threads_ : static_cast<int>(std::min<qint64>(ParallelChunks::cpusAvailable(), bySize)), 1,
                      kPgMaxConnections);
  lease_.emplace(own_, wanted - 1);
  const int connections = 1 + lease_->available();
  workers_ = std::vector<Worker>(static_cast<size_t>(connections));
  consumptionRanges_.count = connections == 1 ? 1 : connections * kPgRangesPerConnection;
  orderRanges_.count = connections == 1 ? 1 : connections * kPgOrderRangesPerConnection;
  return true;
}

void PgScan::connect(Worker& w) {
  const auto remainingMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - PgClock::now()).count();
  const QByteArray begin = "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY; SET TRANSACTION SNAPSHOT '" + snapshot_ +
                           "'; SET LOCAL statement_timeout = " +
                           QByteArray::number(std::clamp<qint64>(remainingMs, 1, std::numeric_limits<int>::max()));
  w.owned = lease_->take();
  for (bool kept = true; w.owned; kept = false) {
    PgResult r(PQexec(w.owned.get(), begin.constData()));
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) {
      w.connection = w.owned.get();
      return;
    }
    // A kept connection the database closed since it was last seen open is opened again.
    if (!kept || PQstatus(w.owned.get()) == CONNECTION_OK) break;
    w.owned = lease_->reopen(std::move(w.owned));
  }
  // Once the scan has failed, the snapshot is gone with the call's transaction: no news.
  if (w.owned && !stopped_) qInfo("curve scan: one connection fewer (%s)", PQerrorMessage(w.owned.get()));
}

void PgScan::readProducts() {
  PgResult r =
      pgQuery(own_, QStringLiteral("SELECT P.CDPRODUTO, P.VLCUSTOUNIT FROM PRODUTO P WHERE 1 = 1") + request_.productConditions,
              request_.productValues);
  const int rows = PQntuples(r.get());
  lookup_.products.reserve(static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const qint32 n = lookup_.productCodes.insert({PQgetvalue(r.get(), i, 0), static_cast<size_t>(PQgetlength(r.get(), i, 0))});
    if (n < static_cast<qint32>(lookup_.products.size())) continue;  // the key is unique; never twice
    PgProduct p;
    if (!PQgetisnull(r.get(), i, 1)) {
      p.cost = pgDouble(PQgetvalue(r.get(), i, 1));
      p.hasCost = true;
    }
    lookup_.products.push_back(p);
  }
  for (qint32 n = 0; n < lookup_.productCodes.size(); ++n) lookup_.denseProductCodes.add(lookup_.productCodes.text(n), n);
  lookup_.denseProductCodes.build();
}

void PgScan::readOrders(Worker& w, qint64 range) {
  const QString sql = QStringLiteral("SELECT O.CDFILIAL, O.NRORDEMPROD FROM ORDEMPROD O WHERE ") +
                      QString::fromLatin1(orderRanges_.condition("O", range)) + request_.orderConditions;
  PgResult r = pgQuery(w.connection, sql, request_.orderValues);
  const int rows = PQntuples(r.get());
  w.orders.orders.reserve(w.orders.orders.size() + static_cast<size_t>(rows));
  for (int i = 0; i < rows; ++i) {
    const qint32 branch = w.orders.branches.insert({PQgetvalue(r.get(), i, 0), static_cast<size_t>(PQgetlength(r.get(), i, 0))});
    w.orders.orders.emplace_back(branch, pgInteger(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1)));
  }
}

void PgScan::buildOrders() {
  std::vector<std::vector<qint64>> numbers;
  for (Worker& w : workers_) {
    std::vector<qint32> global(static_cast<size_t>(w.orders.branches.size()));
    for (qint32 b = 0; b < w.orders.branches.size(); ++b) {
      global[static_cast<size_t>(b)] = lookup_.branches.insert(w.orders.branches.text(b));
      if (numbers.size() < static_cast<size_t>(lookup_.branches.size()))
        numbers.resize(static_cast<size_t>(lookup_.branches.size()));
    }
    for (const auto& [branch, number] : w.orders.orders)
      numbers[static_cast<size_t>(global[static_cast<size_t>(branch)])].push_back(number);
    w.orders = {};
  }
  lookup_.orders.resize(numbers.size());
  for (size_t b = 0; b < numbers.size(); ++b) lookup_.orders[b].build(numbers[b]);
  const qint64 groups = lookup_.branches.size() * static_cast<qint64>(lookup_.products.size());
  lookup_.flat = groups <= kPgMaxFlatGroups;
}

// A row's terms on their way to its group's sums: the sums (a flat array of megabytes, hit at
// random) are asked for from memory when the row is read and added to some rows later.
struct PgPendingTerms {
  quint64 group = 0;
  double quantity = 0, value = 0;
  bool hasQuantity = false, hasValue = false;
};

void pgAddTerms(PgTotals& t, const PgPendingTerms& terms, bool flat) {
  PgGroupSums& sums = t.at(terms.group, flat);
  if (terms.hasQuantity && !sums.quantity.tryAdd(terms.quantity)) pgAddLarge(t.large[terms.group].quantity, terms.quantity);
  if (terms.hasValue && !sums.value.tryAdd(terms.value)) pgAddLarge(t.large[terms.group].value, terms.value);
}

void PgScan::readConsumption(Worker& w, qint64 range) {
  PgTotals& t = w.totals;
  const bool flat = lookup_.flat;
  const auto productCount = static_cast<quint64>(lookup_.products.size());
  if (flat && t.flatSums.empty()) {
    const size_t groups = static_cast<size_t>(lookup_.branches.size()) * productCount;
    t.flatSums.resize(groups);
    t.flatSeen.resize(groups);
  }
  const QByteArray sql =
      "COPY (SELECT C.CDFILIAL, C.NRORDEMPROD, C.CDPRODUTO, C.QTCONSUMIDA, C.VLCUSTOUNIT FROM CONSUMOOP C WHERE " +
      consumptionRanges_.condition("C", range) + ") TO STDOUT (FORMAT binary)";
  pgExec(w.connection, sql, PGRES_COPY_OUT);
  constexpr size_t kAhead = 16;
  PgPendingTerms pending[kAhead];
  size_t pendingCount = 0;
  // The copy is read to its end even after a failure, so the connection is left ready.
  std::exception_ptr failure;
  bool headerSeen = false;
  PgCopyRow row;
  for (;;) {
    char* data = nullptr;
    const int size = PQgetCopyData(w.connection, &data, 0);
    if (size <= 0) break;
    const std::unique_ptr<char, decltype(&PQfreemem)> owned(data, &PQfreemem);
    if (failure) continue;
    try {
      if (!row.read(data, size, &headerSeen)) continue;
      if (row.isNull(0) || row.isNull(1) || row.isNull(2)) continue;  // no join matches a NULL key
      const qint32 branch = lookup_.branches.find(row.text(0));
      if (branch < 0 || !lookup_.orders[static_cast<size_t>(branch)].contains(pgInteger(row.value[1], row.length(1)))) continue;
      const qint32* dense = nullptr;
      const qint32 product =
          lookup_.denseProductCodes.find(row.text(2), &dense) ? (dense ? *dense : -1) : lookup_.productCodes.find(row.text(2));
      if (product < 0) continue;
      PgPendingTerms terms;
      terms.group = static_cast<quint64>(branch) * productCount + static_cast<quint64>(product);
      // The same nulls as SUM in SQL: a row without a quantity, or without any cost, adds nothing
      // (but its group is there).
      if (!row.isNull(3)) {
        terms.quantity = pgDouble(row.value[3]);
        terms.hasQuantity = true;
        const PgProduct& p = lookup_.products[static_cast<size_t>(product)];
        if (!row.isNull(4) || p.hasCost) {
          const double cost = row.isNull(4) ? p.cost : pgDouble(row.value[4]);
          terms.value = terms.quantity * cost;
          pgCheckProduct(terms.value, terms.quantity, cost);
          terms.hasValue = true;
        }
      }
      if (!flat) {
        pgAddTerms(t, terms, false);
        continue;
      }
      t.flatSeen[terms.group] = 1;
      __builtin_prefetch(&t.flatSums[terms.group], 1);
      PgPendingTerms& slot = pending[pendingCount % kAhead];
      if (pendingCount >= kAhead) pgAddTerms(t, slot, true);
      slot = terms;
      ++pendingCount;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  try {
    if (!failure)
      for (size_t i = pendingCount > kAhead ? pendingCount - kAhead : 0; i < pendingCount; ++i)
        pgAddTerms(t, pending[i % kAhead], true);
  } catch (...) {
    failure = std::current_exception();
  }
  for (PgResult r(PQgetResult(w.connection)); r; r.reset(PQgetResult(w.connection)))
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && !failure) failure = std::make_exception_ptr(pgFailure(w.connection));
  if (failure) std::rethrow_exception(failure);
}

void PgScan::waitForOrders() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return stopped_ || orderRangesDone_ == orderRanges_.count; });
}

void PgScan::runWorker(Worker& w, bool own) {
  try {
    if (!own) connect(w);
    if (w.connection) {
      for (qint64 r; !stopped_ && (r = nextOrderRange_++) < orderRanges_.count;) {
        checkGoing();
        readOrders(w, r);
        {
          std::lock_guard lock(mutex_);
          ++orderRangesDone_;
        }
        changed_.notify_all();
      }
    }
    if (own) {
      waitForOrders();
      checkGoing();
      buildOrders();
      {
        std::lock_guard lock(mutex_);
        lookupReady_ = true;
      }
      changed_.notify_all();
    } else {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopped_ || lookupReady_; });
    }
    if (w.connection) {
      for (qint64 r; !stopped_ && (r = nextConsumptionRange_++) < consumptionRanges_.count;) {
        checkGoing();
        readConsumption(w, r);
      }
    }
  } catch (...) {
    fail(std::current_exception());
  }
  // A further connection ends its transaction here, so that it can be kept for the next scan.
  if (w.owned && PQtransactionStatus(w.owned.get()) != PQTRANS_IDLE) PQclear(PQexec(w.owned.get(), "ROLLBACK"));
}

std::vector<ConsumptionTotal> PgScan::merge() {
  PgTotals& into = workers_.front().totals;
  const bool flat = lookup_.flat;
  if (flat && into.flatSums.empty()) {
    into.flatSums.resize(static_cast<size_t>(lookup_.branches.size()) * lookup_.products.size());
    into.flatSeen.resize(into.flatSums.size());
  }
  if (flat) {
    // Each part of the groups on a thread of its own, from every connection's array.
    ParallelChunks::forEach(into.flatSums.size(), ParallelChunks::cpusAvailable(), 16384, [&](size_t first, size_t last) {
      for (size_t i = 1; i < workers_.size(); ++i) {
        const PgTotals& from = workers_[i].totals;
        for (size_t g = first; g < std::min(last, from.flatSeen.size()); ++g) {
          if (!from.flatSeen[g]) continue;
          into.flatSeen[g] = 1;
          into.flatSums[g].quantity.add(from.flatSums[g].quantity);
          into.flatSums[g].value.add(from.flatSums[g].value);
        }
      }
    });
  }
  for (size_t i = 1; i < workers_.size(); ++i) {
    PgTotals& from = workers_[i].totals;
    if (flat) {
      from.flatSums = {};
      from.flatSeen = {};
    } else {
      from.pairs.forEach([&](const PackedKey& key, const PgGroupSums& sums) {
        PgGroupSums& s = into.at(key.words[0], false);
        s.quantity.add(sums.quantity);
        s.value.add(sums.value);
      });
    }
    for (const auto& [group, large] : from.large) {
      PgLargeSums& l = into.large[group];
      pgAddLarge(l.quantity, large.quantity);
      pgAddLarge(l.value, large.value);
    }
  }
  const auto productCount = static_cast<quint64>(lookup_.products.size());
  std::vector<ConsumptionTotal> rows;
  std::vector<QString> branchTexts, productTexts(lookup_.products.size());
  for (qint32 b = 0; b < lookup_.branches.size(); ++b) {
    const std::string& t = lookup_.branches.text(b);
    branchTexts.push_back(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
  }
  auto add = [&](quint64 group, const PgGroupSums& s) {
    const auto product = static_cast<qint32>(group % productCount);
    QString& code = productTexts[static_cast<size_t>(product)];
    if (code.isNull()) {
      const std::string& t = lookup_.productCodes.text(product);
      code = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
    }
    double quantity = s.quantity.value(), value = s.value.value();
    if (const auto it = into.large.find(group); it != into.large.end()) {
      quantity += it->second.quantity;
      value += it->second.value;
    }
    rows.push_back({branchTexts[group / productCount], code, quantity, value});
  };
  if (flat) {
    for (size_t g = 0; g < into.flatSeen.size(); ++g)
      if (into.flatSeen[g]) add(g, into.flatSums[g]);
  } else {
    into.pairs.forEach([&](const PackedKey& key, const PgGroupSums& s) { add(key.words[0], s); });
  }
  return rows;
}

std::optional<std::vector<ConsumptionTotal>> PgScan::run() {
  pgExec(own_, "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY", PGRES_COMMAND_OK);
  // Ends the transaction on every path; the connection stays the call's.
  struct EndTransaction {
    PGconn* c;
    ~EndTransaction() { PQclear(PQexec(c, "ROLLBACK")); }
  } end{own_};
  if (!prepare()) return std::nullopt;
  workers_.front().connection = own_;
  std::vector<std::thread> threads;
  try {
    for (size_t i = 1; i < workers_.size(); ++i) threads.emplace_back([this, i] { runWorker(workers_[i], false); });
  } catch (const std::system_error&) {
    // The threads that did start do the ranges.
  }
  try {
    readProducts();
  } catch (...) {
    fail(std::current_exception());
  }
  runWorker(workers_.front(), true);
  for (std::thread& t : threads) t.join();
  for (Worker& w : workers_) lease_->giveBack(std::move(w.owned));
  if (error_) std::rethrow_exception(error_);
  if (connectionsUsed_)
    *connectionsUsed_ =
        static_cast<int>(std::count_if(workers_.begin(), workers_.end(), [](const Worker& w) { return w.connection; }));
  return merge();
}
}  // namespace

bool PgCurveScan::available(QSqlDatabase& db) {
  PGconn* c = pgHandleOf(db);
  if (!c || PQstatus(c) != CONNECTION_OK || PQserverVersion(c) < 140000 || PQtransactionStatus(c) != PQTRANS_IDLE) return false;
  // The scan moves about fifty bytes per consumption row from the database to the server, which
  // a link between two machines carries slower than the engine groups them: there the plain
  // statement reads the curve.
  const QString host = QString::fromUtf8(PQhost(c));
  return host.startsWith(u'/') || host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

std::optional<std::vector<ConsumptionTotal>> PgCurveScan::run(QSqlDatabase& db, const Request& request,
                                                              const ConsumptionQuery::ScanOptions& options) {
  PGconn* c = pgHandleOf(db);
  if (!c) return std::nullopt;
  return PgScan(c, request, options).run();
}
