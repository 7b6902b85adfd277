#pragma once

#include <QString>

#include <memory>
#include <optional>

// The questions the saved filter sets ask: a name, and a yes or no. Real dialogs by default; the
// tests install answers of their own.
class IFilterSetQuestions {
 public:
  virtual ~IFilterSetQuestions() = default;
  // The text typed, or nothing when the user gave up.
  virtual std::optional<QString> askName(const QString& title, const QString& label, const QString& initial) = 0;
  virtual bool confirm(const QString& title, const QString& text) = 0;
};

namespace FilterSetQuestions {
IFilterSetQuestions& current();
// Installs a new service and hands back the previous one (nullptr when it was the default).
std::unique_ptr<IFilterSetQuestions> install(std::unique_ptr<IFilterSetQuestions> questions);
}  // namespace FilterSetQuestions
