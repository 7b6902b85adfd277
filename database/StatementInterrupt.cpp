#include "StatementInterrupt.h"

#include "Database.h"

#include <QSqlDriver>
#include <QVariant>

#include <memory>

#include <ibase.h>
#include <libpq-fe.h>
#include <sqlite3.h>

std::function<void()> StatementInterrupt::of(const QSqlDatabase& db) {
  if (!db.isValid() || !db.isOpen()) return {};
  const QVariant handle = db.driver()->handle();
  if (!handle.isValid()) return {};
  switch (Database::engine(db)) {
    case DatabaseProfile::Engine::SQLite:
      if (qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
        if (connection) return [connection] { sqlite3_interrupt(connection); };
      }
      return {};
    case DatabaseProfile::Engine::Firebird:
      // The driver hands out its attachment handle typed as the typedef's underlying integer.
      if (handle.metaType() == QMetaType::fromType<isc_db_handle>()) {
        isc_db_handle connection = *static_cast<const isc_db_handle*>(handle.constData());
        if (connection)
          return [connection]() mutable {
            ISC_STATUS_ARRAY status;
            fb_cancel_operation(status, &connection, fb_cancel_raise);
          };
      }
      return {};
    case DatabaseProfile::Engine::PostgreSQL:
      // Qt's driver names the handle's type after the struct (pg_conn*), not its typedef.
      if (qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0) {
        PGconn* session = *static_cast<PGconn* const*>(handle.constData());
        // The cancel object is a connection of its own to the server, usable from any thread.
        std::shared_ptr<PGcancel> cancel(session ? PQgetCancel(session) : nullptr, [](PGcancel* c) {
          if (c) PQfreeCancel(c);
        });
        if (cancel)
          return [cancel] {
            char reason[256];
            if (!PQcancel(cancel.get(), reason, sizeof reason)) qWarning("PostgreSQL cancel request failed: %s", reason);
          };
      }
      return {};
  }
  return {};
}
