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
}  // namespace FirebirdAdmin
