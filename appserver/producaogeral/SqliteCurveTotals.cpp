/*
 * Sums quantity and cost per branch and product while SQLite runs one SELECT with no grouping of
 * its own. run registers an aggregate whose user data is an accumulator on its stack; the engine
 * then calls step for each selected row, and step adds to that accumulator. The totals therefore
 * leave through the accumulator and not through the query's result, which holds just a count. Once
 * the query is done, run copies both stores of the accumulator into the answer.
 */
#include "SqliteCurveTotals.h"

#include "FixedPointSum.h"
#include "PackedKeyTable.h"
#include "RemoteError.h"
#include "SqlRun.h"

#include <QSqlDriver>

#include <sqlite3.h>

#include <map>
#include <string>
#include <vector>

namespace {
constexpr const char* kFunction = "ERP_CURVA_ACUMULA";

struct Totals {
  CurveSum quantity, value;
};

// A pair of texts that packTexts accepts goes to groups, any other to longKeys, so no pair is in
// both and the two need no merging.
struct Accumulator {
  PackedKeyTable<Totals> groups;
  std::map<std::pair<std::string, std::string>, Totals> longKeys;
};

// The text is asked for before its length, since that call may convert the value and the length
// must be that of the converted text. NULL gives an empty view, so it shares a group with ''.
std::string_view textOf(sqlite3_value* v) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

void step(sqlite3_context* context, int, sqlite3_value** argv) {
  auto* acc = static_cast<Accumulator*>(sqlite3_user_data(context));
  const std::string_view branch = textOf(argv[0]);
  const std::string_view product = textOf(argv[1]);
  PackedKey key;
  // The group is taken before the null test below, so a pair whose quantities are all NULL still
  // gets a row.
  Totals& t = PackedKeys::packTexts(branch, product, &key) ? acc->groups.at(key)
                                                           : acc->longKeys[{std::string(branch), std::string(product)}];
  // The same nulls as SUM in SQL: a row without a quantity, or without any cost, adds nothing.
  if (sqlite3_value_type(argv[2]) == SQLITE_NULL) return;
  const double quantity = sqlite3_value_double(argv[2]);
  t.quantity.add(quantity);
  // Quantity 2 at cost 3.5 adds 2 and 7; with a NULL cost it adds 2 to the quantity alone.
  if (sqlite3_value_type(argv[3]) != SQLITE_NULL) t.value.add(quantity * sqlite3_value_double(argv[3]));
}

void final(sqlite3_context* context) {
  auto* acc = static_cast<Accumulator*>(sqlite3_user_data(context));
  sqlite3_result_int64(context, static_cast<sqlite3_int64>(acc->groups.size() + acc->longKeys.size()));
}

// Null when the driver's handle is not SQLite's. The variant holds the pointer itself, hence the
// extra dereference.
sqlite3* sqliteHandle(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(handle.constData());
}

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
}  // namespace

std::vector<ConsumptionTotal> SqliteCurveTotals::run(QSqlDatabase& db, const QString& fromWhere, const QVariantList& values) {
  sqlite3* handle = sqliteHandle(db);
  if (!handle)
    throw RemoteError(QStringLiteral("the connection has no SQLite handle"),
                      QStringLiteral("Falha ao consultar o consumo da produção: conexão SQLite indisponível."));
  Accumulator acc;
  // Registered for this query only, with this query's accumulator; removed again on every path.
  if (sqlite3_create_function_v2(handle, kFunction, 4, SQLITE_UTF8, &acc, nullptr, step, final, nullptr) != SQLITE_OK)
    throw RemoteError(
        QStringLiteral("cannot register %1: %2").arg(QLatin1StringView(kFunction), QString::fromUtf8(sqlite3_errmsg(handle))),
        QStringLiteral("Falha ao consultar o consumo da produção: função de soma indisponível."));
  // Declared after acc, so it is destroyed first and the connection never keeps a pointer to a
  // dead accumulator.
  struct Unregister {
    sqlite3* handle;
    ~Unregister() { sqlite3_create_function_v2(handle, kFunction, 4, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
  } unregister{handle};
  {
    // The inner block ends the statement before unregister runs, because SQLite refuses to change
    // a function while statements are active.
    QSqlQuery query =
        runQuery(db,
                 QStringLiteral("SELECT %1(C.CDFILIAL, C.CDPRODUTO, C.QTCONSUMIDA, COALESCE(C.VLCUSTOUNIT, P.VLCUSTOUNIT)) ")
                         .arg(QLatin1StringView(kFunction)) +
                     fromWhere,
                 values, QStringLiteral("production consumption"), QStringLiteral("o consumo da produção"));
    while (query.next()) {
    }
    checkFetched(query, QStringLiteral("production consumption"), QStringLiteral("o consumo da produção"));
  }
  std::vector<ConsumptionTotal> rows;
  rows.reserve(acc.groups.size() + acc.longKeys.size());
  // Rows come in the table's order, then the long keys sorted, so the answer as a whole has no
  // order to rely on.
  acc.groups.forEach([&](const PackedKey& key, const Totals& t) {
    const auto [branch, product] = PackedKeys::unpackTexts(key);
    rows.push_back({fromUtf8(branch), fromUtf8(product), t.quantity.value(), t.value.value()});
  });
  for (const auto& [key, t] : acc.longKeys)
    rows.push_back({fromUtf8(key.first), fromUtf8(key.second), t.quantity.value(), t.value.value()});
  return rows;
}
