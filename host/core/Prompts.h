#pragma once

#include <QString>

#include <memory>

// Every modal interaction of the host goes through one prompts service: the real Qt dialogs by
// default, a scripted implementation in tests and a console one in batch mode.
class IPrompts {
 public:
  virtual ~IPrompts() = default;
  virtual void showError(const QString& text) = 0;
  virtual void showWarning(const QString& text) = 0;
  virtual void showInformation(const QString& title, const QString& text) = 0;
};

namespace Prompts {
IPrompts& current();
// Installs a new service and hands back the previous one (nullptr when it was the default).
std::unique_ptr<IPrompts> install(std::unique_ptr<IPrompts> prompts);
}  // namespace Prompts

// The real dialogs, parented to the active window.
class QtPrompts : public IPrompts {
 public:
  void showError(const QString& text) override;
  void showWarning(const QString& text) override;
  void showInformation(const QString& title, const QString& text) override;
};
