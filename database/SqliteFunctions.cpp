/*
 * Adds NVL and FOLD_TEXT to the SQLite connection behind a Qt database object. registerAll unwraps
 * the driver's native handle and hands SQLite the two callbacks, which SQLite then calls for each
 * use in a statement.
 */
#include "SqliteFunctions.h"

#include "TextFolding.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace {
void nvl(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 2) return sqlite3_result_error(context, "NVL takes two arguments", -1);
  sqlite3_result_value(context, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

void foldText(sqlite3_context* context, int argc, sqlite3_value** argv) {
  if (argc != 1) return sqlite3_result_error(context, "FOLD_TEXT takes one argument", -1);
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(context);
  // The text call comes before the byte count because it may convert the value to UTF-8, and the
  // count must describe that form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int bytes = sqlite3_value_bytes(argv[0]);
  if (!text) return sqlite3_result_error_nomem(context);
  const QByteArray folded = TextFolding::fold(QString::fromUtf8(text, bytes)).toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which folded frees on return.
  sqlite3_result_text(context, folded.constData(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool SqliteFunctions::registerAll(const QSqlDatabase& db) {
  const QVariant handle = db.driver()->handle();
  // The type name is checked before the cast, which would misread another driver's handle.
  if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
  auto* sqlite = *static_cast<sqlite3* const*>(handle.data());
  if (!sqlite) return false;
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  return sqlite3_create_function_v2(sqlite, "NVL", 2, flags, nullptr, &nvl, nullptr, nullptr, nullptr) == SQLITE_OK &&
         sqlite3_create_function_v2(sqlite, "FOLD_TEXT", 1, flags | SQLITE_INNOCUOUS, nullptr, &foldText, nullptr, nullptr,
                                    nullptr) == SQLITE_OK;
}
