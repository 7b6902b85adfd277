#pragma once

#include <QString>

class QSqlDriver;
class QSqlError;

// What a failed statement means to the person who meets it. The driver's own text (statement
// names, file paths, the engine's English) is for the log; a person is told the cause in
// Portuguese where it is one they can act on.
namespace EngineFailure {

enum class Kind {
  Locked,          // another connection holds a writer's lock (SQLite's BUSY, LOCKED)
  FileUnreadable,  // the file no longer reads as the database it was: copied over, truncated, damaged
  Other,
};

Kind classify(const QSqlDriver* driver, const QSqlError& error);
// The same from SQLite's own result code and message, for a connection of the engine's own API.
Kind classifySqlite(int code, const QString& message);

// The reason for a person, ending with a full stop; empty for Other.
QString userReason(Kind kind);
// What failed, then the reason where there is one: "Falha ao consultar …: o banco … ." or "… ."
QString userText(const QString& whatFailed, Kind kind);

}  // namespace EngineFailure
