#pragma once

#include "DatabaseProfile.h"

// Creating a Firebird database, which Qt's driver cannot do: the engine's own isql-fb runs the
// CREATE DATABASE statement, read from its standard input so that no password shows in a
// process list. The tool is found on PATH, or at the path in ERP_ISQL_FB.
namespace FirebirdAdmin {
// Throws DatabaseError with isql-fb's own complaint when the database cannot be created.
void createDatabase(const DatabaseProfile& profile);
// The location Firebird understands: the file alone for the embedded engine, else host[/port]:file.
QString connectionTarget(const DatabaseProfile& profile);
// Points the embedded engine at the product's own Firebird root (firebird.conf with ServerMode
// SuperClassic), so that the screen, the application server and the tools open one company file
// together. Must run before the first Firebird connection of the process; an existing FIREBIRD
// variable is the administrator's choice and stays. Returns the root in use (empty: the
// engine's own configuration, when no product root is installed).
QString useSharedEmbeddedMode();
}  // namespace FirebirdAdmin
