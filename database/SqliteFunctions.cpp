#include "SqliteFunctions.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace {
void nvl(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 2) return sqlite3_result_error(context, "NVL takes two arguments", -1);
  sqlite3_result_value(context, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}
}  // namespace

bool SqliteFunctions::registerAll(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
  auto* sqlite = *static_cast<sqlite3* const*>(handle.data());
  if (!sqlite) return false;
  return sqlite3_create_function_v2(sqlite, "NVL", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, &nvl, nullptr,
                                    nullptr, nullptr) == SQLITE_OK;
}
