#pragma once

#include "ErpError.h"

// A call that cannot be answered. The user text goes back to the client in the fault reply and
// names what failed, never a path, host, user or statement; the log text is the line for the
// server's log, with the driver's detail.
class RemoteError : public ErpError {
 public:
  enum class Cause {
    Other,
    // The database file could not be read as a database (copied over or truncated under the
    // open session): a session opened afresh may read it.
    DatabaseUnreadable,
  };

  RemoteError(const QString& logText, const QString& userText, Cause cause = Cause::Other)
      : ErpError(logText, userText), cause_(cause) {}

  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};
