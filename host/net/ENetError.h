#pragma once

#include <QString>

#include <stdexcept>

// A failure of the application server link: unreachable, too slow, closed in the middle of a
// call, or an answer that breaks the protocol. what() is the Portuguese text for the user (UTF-8).
class ENetError : public std::runtime_error {
 public:
  explicit ENetError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};
