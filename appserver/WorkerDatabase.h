#pragma once

#include "DatabaseProfile.h"
#include "StatementCache.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The database connection of one connection's worker thread, opened on first use under a name
// of its own (Qt SQL connections belong to the thread that opened them) and closed with it.
class WorkerDatabase {
 public:
  WorkerDatabase(DatabaseProfile profile, QString connectionName, int deadlineMs);
  ~WorkerDatabase();
  WorkerDatabase(const WorkerDatabase&) = delete;
  WorkerDatabase& operator=(const WorkerDatabase&) = delete;

  // Process-wide engine settings for many connections on many threads; call before the first
  // connection opens. SQLite's allocation statistics take one global lock on every allocation,
  // which makes its connections on different threads queue behind each other.
  static void prepareEngines();

  // The settings the server's sessions run with, applied to an open connection (the benchmarks
  // give their baselines the same); throws DatabaseError.
  static void configureSession(QSqlDatabase& db, int deadlineMs);

  // Opens it when needed, and again when the open one can no longer serve (see sessionLost);
  // throws DatabaseError when it cannot be opened.
  QSqlDatabase& connection();

  // The prepared statements of the open connection; they go with the connection when it closes.
  // A connection open already is taken as it is: the session looks at it with connection() once
  // at the start of each call. One not open yet is opened as connection() does.
  StatementCache& statements();

  // Closes the open connection and opens it again; throws DatabaseError.
  void reopen();

  // Whether the open connection can no longer serve (see sessionLost), asked after a statement failed:
  // a PostgreSQL session the server ended meanwhile (a restart between calls) is one to open
  // afresh rather than a failure of the call.
  bool lost();

  // A function that stops the statement running on this session from another thread, for the
  // watchdog and for a stopping server; empty while closed. It reaches the connection open when
  // it runs, so a call that opened its connection again meanwhile is still stopped; it must not
  // outlive this object.
  std::function<void()> interrupter() const;

 private:
  // True when the open connection would answer from something that is gone: a PostgreSQL
  // session that the server ended (a restart), or an embedded file that was removed or replaced
  // since it was opened (the connection would go on reading the old file).
  bool sessionLost() const;

  std::function<void()> makeInterrupter() const;
  void close();

  DatabaseProfile profile_;
  QString connectionName_;
  // Stops the statement running on the connection open now; made at each open, emptied before
  // each close, under the lock, so an interrupt never reaches a connection closed or closing.
  mutable std::mutex interruptLock_;
  std::function<void()> interruptOpenConnection_;
  int deadlineMs_;
  QSqlDatabase db_;
  std::unique_ptr<StatementCache> statements_;  // of db_ while it is open
  struct FileIdentity {
    quint64 device = 0, inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  static std::optional<FileIdentity> identityOf(const QString& file);
  std::optional<FileIdentity> openedFile_;
};
