#include "SqliteCurveTotals.h"

#include "RemoteError.h"
#include "SqlRun.h"

#include <QSqlDriver>

#include <sqlite3.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {
constexpr const char* kFunction = "ERP_CURVA_ACUMULA";

struct Totals {
  double quantity = 0, value = 0;
};

// Branch and product codes are short (4 and 10 characters), so a group's key fits in 16 bytes
// and the groups live in one open-addressing table: one memory access per row where a node-based
// map takes several, which matters at ten million rows. A pair that does not fit (the schema
// allows none) goes to an ordinary map.
struct PackedKey {
  quint64 words[2] = {0, 0};
  bool operator==(const PackedKey& o) const { return words[0] == o.words[0] && words[1] == o.words[1]; }
};

bool pack(std::string_view branch, std::string_view product, PackedKey* key) {
  if (branch.size() + product.size() > 14) return false;
  char bytes[16] = {};
  bytes[0] = static_cast<char>(branch.size());
  bytes[1] = static_cast<char>(product.size());
  std::memcpy(bytes + 2, branch.data(), branch.size());
  std::memcpy(bytes + 2 + branch.size(), product.data(), product.size());
  std::memcpy(key->words, bytes, 16);
  return true;
}

std::pair<std::string, std::string> unpack(const PackedKey& key) {
  char bytes[16];
  std::memcpy(bytes, key.words, 16);
  const auto branchSize = static_cast<size_t>(bytes[0]), productSize = static_cast<size_t>(bytes[1]);
  return {std::string(bytes + 2, branchSize), std::string(bytes + 2 + branchSize, productSize)};
}

class GroupTable {
 public:
  GroupTable() : slots_(1024) {}

  Totals& at(const PackedKey& key) {
    size_t i = hashOf(key) & (slots_.size() - 1);
    for (;;) {
      Slot& s = slots_[i];
      if (!s.used) {
        if ((used_ + 1) * 2 > slots_.size()) {
          grow();
          return at(key);
        }
        s.used = true;
        s.key = key;
        ++used_;
        return s.totals;
      }
      if (s.key == key) return s.totals;
      i = (i + 1) & (slots_.size() - 1);
    }
  }

  template <typename F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.used) f(s.key, s.totals);
  }
  size_t size() const { return used_; }

 private:
  struct Slot {
    PackedKey key;
    Totals totals;
    bool used = false;
  };
  static size_t hashOf(const PackedKey& k) {
    quint64 h = k.words[0] * 0x9E3779B97F4A7C15ull ^ (k.words[1] + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (const Slot& s : old)
      if (s.used) at(s.key) = s.totals;
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

struct Accumulator {
  GroupTable groups;
  std::map<std::pair<std::string, std::string>, Totals> longKeys;
};

std::string_view textOf(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

void step(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* acc = static_cast<Accumulator*>(sqlite3_user_data(context));
  const std::string_view branch = textOf(argv[0]);
  const std::string_view product = textOf(argv[1]);
  PackedKey key;
  Totals& t = pack(branch, product, &key) ? acc->groups.at(key) : acc->longKeys[{std::string(branch), std::string(product)}];
  // The same nulls as SUM in SQL: a row without a quantity, or without any cost, adds nothing.
  if (sqlite3_value_type(argv[2]) == SQLITE_NULL) return;
  const double quantity = sqlite3_value_double(argv[2]);
  t.quantity += quantity;
  if (sqlite3_value_type(argv[3]) != SQLITE_NULL) t.value += quantity * sqlite3_value_double(argv[3]);
}

void final(sqlite3_context* context) {
  auto* acc = static_cast<Accumulator*>(sqlite3_user_data(context));
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(acc->groups.size() + acc->longKeys.size()));
}

sqlite3* handleOf(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

std::vector<ConsumptionTotal> SqliteCurveTotals::run(QSqlDatabase& db, const QString& fromWhere, const QVariantList& values) {
  sqlite3* handle = handleOf(db);
  if (!handle)
    throw RemoteError(QStringLiteral("the connection has no SQLite handle"),
                      QStringLiteral("Falha ao consultar o consumo da produção: conexão SQLite indisponível."));
  Accumulator acc;
  // Registered for this query only, with this query's accumulator; removed again on every path.
  if (sqlite3_create_function_v2(handle, kFunction, 4, SQLITE_UTF8, &acc, nullptr, step, final, nullptr) != SQLITE_OK)
    throw RemoteError(QStringLiteral("cannot register %1: %2").arg(QLatin1StringView(kFunction), QString::fromUtf8(sqlite3_errmsg(handle))),
                      QStringLiteral("Falha ao consultar o consumo da produção: função de soma indisponível."));
  struct Unregister {
    sqlite3* handle;
    ~Unregister() { sqlite3_create_function_v2(handle, kFunction, 4, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
  } unregister{handle};
  {
    QSqlQuery query = runQuery(db,
                               QStringLiteral("SELECT %1(C.CDFILIAL, C.CDPRODUTO, C.QTCONSUMIDA, COALESCE(C.VLCUSTOUNIT, P.VLCUSTOUNIT)) ")
                                       .arg(QLatin1StringView(kFunction)) + fromWhere,
                               values, QStringLiteral("production consumption"), QStringLiteral("o consumo da produção"));
    while (query.next()) {
    }
    checkFetched(query, QStringLiteral("production consumption"), QStringLiteral("o consumo da produção"));
  }
  std::vector<ConsumptionTotal> rows;
  rows.reserve(acc.groups.size() + acc.longKeys.size());
  acc.groups.forEach([&](const PackedKey& key, const Totals& t) {
    const auto [branch, product] = unpack(key);
    rows.push_back({fromUtf8(branch), fromUtf8(product), t.quantity, t.value});
  });
  for (const auto& [key, t] : acc.longKeys) rows.push_back({fromUtf8(key.first), fromUtf8(key.second), t.quantity, t.value});
  return rows;
}
