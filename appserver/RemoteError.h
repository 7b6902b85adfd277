#pragma once

#include <QString>

#include <stdexcept>

// A call that cannot be answered. The user text (Portuguese) goes back to the client in the
// fault reply and names what failed, never a path, host, user or statement; what() is the
// English line for the server's log, with the driver's detail.
class RemoteError : public std::runtime_error {
 public:
  enum class Cause {
    Other,
    // The database file could not be read as a database (copied over or truncated under the
    // open session): a session opened afresh may read it.
    DatabaseUnreadable,
  };

  RemoteError(const QString& logText, const QString& userText, Cause cause = Cause::Other)
      : std::runtime_error(logText.toStdString()), userText_(userText), cause_(cause) {}

  const QString& userMessage() const { return userText_; }
  Cause cause() const { return cause_; }

 private:
  QString userText_;
  Cause cause_;
};
