#pragma once

#include <QString>

#include <stdexcept>

// A report run that cannot go on. The text is Portuguese: the base screen's guard shows it to the
// user as it stands.
class ReportError : public std::runtime_error {
 public:
  explicit ReportError(const QString& userMessage) : std::runtime_error(userMessage.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};
