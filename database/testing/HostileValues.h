#pragma once

#include <QStringList>

namespace TestDatabases {

// Texts that break a query built by splicing, widen a LIKE or an all-flag test, or that an
// engine or a wire cannot carry: quotes and statements, wildcards, NUL characters, a text far
// longer than any column, backslashes, parameter names, a lower-case all-flag and characters
// outside Windows-1252 and outside the Basic Multilingual Plane. None is a key of any row.
QStringList hostileValues();

}  // namespace TestDatabases
