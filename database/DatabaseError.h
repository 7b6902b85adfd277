#pragma once

#include <QString>

#include <stdexcept>

// A failure of the company database. what() is the English text for logs; userMessage() is the
// Portuguese text for a person. Neither ever holds a password.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(const QString& logText, const QString& userText)
      : std::runtime_error(logText.toStdString()), userText_(userText) {}

  QString logMessage() const { return QString::fromStdString(what()); }
  const QString& userMessage() const { return userText_; }

 private:
  QString userText_;
};
