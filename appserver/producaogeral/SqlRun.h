#pragma once

#include "EngineFailure.h"
#include "RemoteError.h"
#include "StatementCache.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// Runs a forward-only query with every value bound. Throws RemoteError naming what was being
// read (English for the log, Portuguese for the user) and the driver's reason.
QSqlQuery runQuery(QSqlDatabase& db, const QString& sql, const QVariantList& values, const QString& subjectLog,
                   const QString& subjectUser);

// The same on the connection's prepared statement for sql, which stays prepared for the next run;
// the statement is reset when the returned run ends.
StatementCache::Run runCached(StatementCache& statements, const QString& sql, const QVariantList& values,
                              const QString& subjectLog, const QString& subjectUser);

// The failure of a read, named for the log and for the user after what the engine's failure means.
RemoteError readFailure(EngineFailure::Kind kind, const QString& reason, const QString& subjectLog, const QString& subjectUser);

// A fetch loop ends with next() false on an error as well; this tells the two apart.
void checkFetched(const QSqlQuery& query, const QString& subjectLog, const QString& subjectUser);

// A date column as Qt hands it back: a QDate from Firebird and PostgreSQL, ISO text from SQLite.
QDate dateFromColumn(const QVariant& value);
