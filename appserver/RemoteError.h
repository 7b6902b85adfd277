#pragma once

#include <QString>

#include <stdexcept>

// A call that cannot be answered. The user text (Portuguese) goes back to the client in the
// fault reply; what() is the English line for the server's log.
class RemoteError : public std::runtime_error {
 public:
  RemoteError(const QString& logText, const QString& userText)
      : std::runtime_error(logText.toStdString()), userText_(userText) {}

  const QString& userMessage() const { return userText_; }

 private:
  QString userText_;
};
