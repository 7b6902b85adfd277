#pragma once

#include "Prompts.h"

// The real dialogs, parented to the active window: the prompts service the shell installs.
class QtPrompts : public IPrompts {
 public:
  void showError(const QString& text) override;
  void showWarning(const QString& text) override;
  void showInformation(const QString& title, const QString& text) override;
  int chooseRow(const SearchPrompt& prompt) override;
  std::optional<QStringList> chooseKeys(const ListPrompt& prompt) override;
};
