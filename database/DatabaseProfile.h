#pragma once

#include <QString>

class QSettings;

// Where the company database lives and how to reach it. The password never appears in a
// description or a log line: describe() names the database without it.
struct DatabaseProfile {
  enum class Engine { SQLite, Firebird, PostgreSQL };

  Engine engine = Engine::SQLite;
  QString file;  // SQLite and Firebird: the database file (SQLite default: defaultSqliteFile())
  QString host;  // Firebird server mode and PostgreSQL
  int port = 0;
  QString name;  // PostgreSQL database name
  QString user;
  QString password;  // from the setting Password, else from the environment variable named by PasswordEnv
  // Create a missing SQLite or embedded Firebird file and a missing schema when opening (key
  // Create). Off by default, so that a mistyped path is reported instead of silently replaced
  // by an empty database.
  bool createIfMissing = false;
  // SQLite: how long a statement waits for another connection's write lock before it fails.
  int lockWaitMs = 5000;

  bool isEmbedded() const { return engine != Engine::PostgreSQL && host.isEmpty(); }

  // Throws DatabaseError for an engine name it does not know.
  static DatabaseProfile fromSettings(QSettings& settings, const QString& group = QStringLiteral("Database"));
  QString qtDriver() const;  // QSQLITE, QIBASE or QPSQL
  QString describe() const;  // for messages: engine and location, never the password
  static QString engineName(Engine e);
  // The embedded default: a file in the user's data folder.
  static QString defaultSqliteFile();
  static bool parseEngine(const QString& text, Engine* out);
};
