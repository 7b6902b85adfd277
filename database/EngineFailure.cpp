#include "EngineFailure.h"

#include <QSqlDriver>
#include <QSqlError>

EngineFailure::Kind EngineFailure::classify(const QSqlDriver* driver, const QSqlError& error) {
  if (!driver || driver->dbmsType() != QSqlDriver::SQLite) return Kind::Other;
  return classifySqlite(error.nativeErrorCode().toInt(), error.databaseText());
}

EngineFailure::Kind EngineFailure::classifySqlite(int code, const QString& message) {
  const int primary = code & 0xFF;
  if (primary == 5 || primary == 6) return Kind::Locked;  // SQLITE_BUSY, SQLITE_LOCKED
  // SQLITE_IOERR, SQLITE_CORRUPT, SQLITE_NOTADB, and a company table gone (a file truncated to
  // nothing reads as an empty database): what a copy over the open file or a truncation leaves.
  if (primary == 10 || primary == 11 || primary == 26 || (primary == 1 && message.startsWith(u"no such table")))
    return Kind::FileUnreadable;
  return Kind::Other;
}

QString EngineFailure::userReason(Kind kind) {
  switch (kind) {
    case Kind::Locked:
      return QStringLiteral(
          "o banco de dados está bloqueado por uma gravação em andamento em outra conexão. "
          "Tente novamente quando ela terminar.");
    case Kind::FileUnreadable:
      return QStringLiteral("o arquivo do banco de dados da empresa está danificado ou foi substituído durante a consulta.");
    case Kind::Other: return {};
  }
  return {};
}

QString EngineFailure::userText(const QString& whatFailed, Kind kind) {
  const QString reason = userReason(kind);
  return reason.isEmpty() ? whatFailed + u'.' : whatFailed + QStringLiteral(": ") + reason;
}
