#pragma once

#include "Prompts.h"

#include <QStringList>

#include <deque>

// The prompts of batch mode: messages go to the standard error, searches are answered from the
// command line (a list of keys per choice, in order) or cancelled.
class ConsolePrompts : public IPrompts {
 public:
  void showError(const QString& text) override;
  void showWarning(const QString& text) override;
  void showInformation(const QString& title, const QString& text) override;
  int chooseRow(const SearchPrompt& prompt) override;
  std::optional<QStringList> chooseKeys(const ListPrompt& prompt) override;

  void answerNextChoice(const QStringList& keys) { keyAnswers_.push_back(keys); }
  bool errorShown() const { return errorShown_; }

 private:
  std::deque<QStringList> keyAnswers_;
  bool errorShown_ = false;
};
