#pragma once

#include "Prompts.h"

#include <QStringList>

#include <deque>
#include <optional>

// The prompts of batch mode: messages go to the standard error, and each search is answered
// from the command line, in order, as a person would answer its dialog: a search takes the row
// whose first shown field is the answer, a list takes the keys of the answer ("0001,0003"). An
// answer the dialog does not offer is not chosen; the caller learns of it from the take
// functions.
class ConsolePrompts : public IPrompts {
 public:
  void showError(const QString& text) override;
  void showWarning(const QString& text) override;
  void showInformation(const QString& title, const QString& text) override;
  int chooseRow(const SearchPrompt& prompt) override;
  std::optional<QStringList> chooseKeys(const ListPrompt& prompt) override;

  void answerNextSearch(const QString& answer) { answers_.push_back(answer); }
  // The answer of the latest search when no row offered it, once.
  std::optional<QString> takeUnofferedRow();
  // Why the latest list answer was refused (a key the list does not offer), once.
  std::optional<QString> takeRefusedList();
  bool errorShown() const { return errorShown_; }

 private:
  std::optional<QString> nextAnswer(const QString& title);

  std::deque<QString> answers_;
  std::optional<QString> unofferedRow_;
  std::optional<QString> refusedList_;
  bool errorShown_ = false;
};
