#pragma once

#include "DatabaseError.h"
#include "DatabaseProfile.h"
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QString>

// Connections to the company database. A QSqlDatabase belongs to the thread that opened it, so
// each thread opens its own connection under a name of its own.
namespace Database {

// Opens (replacing an earlier connection of the same name) and prepares the connection: the
// dialect helpers are registered and, where the profile asks for it, a missing SQLite or
// Firebird file and a missing schema are created. Throws DatabaseError naming the database
// (never its password) when it cannot be opened or has no schema.
QSqlDatabase open(const DatabaseProfile& profile, const QString& connectionName);

// The same without looking at the schema: for a loader that creates the tables itself.
QSqlDatabase openWithoutSchema(const DatabaseProfile& profile, const QString& connectionName);

// Another connection to the database of an open one, with its settings, for a thread of its own
// (a connection serves only the thread that opened it); call it on that thread. Throws
// DatabaseError when it cannot be opened.
QSqlDatabase openAnother(const QString& existingConnection, const QString& connectionName);

// Closes and forgets the connection; nothing happens when there is none of that name.
void close(const QString& connectionName);

SqlDialect dialect(const QSqlDatabase& db);
SqlDialect dialectOf(DatabaseProfile::Engine engine);
DatabaseProfile::Engine engine(const QSqlDatabase& db);

}  // namespace Database
