#pragma once

#include <QString>

#include <stdexcept>

// The one shape of error on both sides of the wire: an English text for the log and a Portuguese
// text for the person at the screen. what() is the log text; only userText() is ever shown.
// Neither text ever holds a password.
class ErpError : public std::runtime_error {
 public:
  ErpError(const QString& logText, const QString& userText)
      : std::runtime_error(logText.toStdString()), logText_(logText), userText_(userText) {}

  const QString& logText() const { return logText_; }
  const QString& userText() const { return userText_; }

 private:
  QString logText_;
  QString userText_;
};
