#pragma once

#include <QString>

#include <stdexcept>

// A failure of a data set, a query or the shared connection, worded for the user (Portuguese):
// the event guard shows what() as it stands.
class EDatabaseError : public std::runtime_error {
 public:
  explicit EDatabaseError(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
};
