#pragma once

#include <QSqlDatabase>

#include <functional>

// Stops the statement running on a connection from another thread, by the engine's own means:
// sqlite3_interrupt, Firebird's fb_cancel_operation, PostgreSQL's cancel request. The function
// stays valid only while the connection is open; its caller makes sure it never runs after the
// connection closed. Empty when the connection offers no handle.
namespace StatementInterrupt {
std::function<void()> of(const QSqlDatabase& db);
}
