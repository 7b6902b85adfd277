#pragma once

#include "Prompts.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>
#include <vector>

// The prompts service of the tests: records every message instead of showing a dialog.
class ScriptedPrompts : public IPrompts {
 public:
  struct Shown {
    enum Kind { Error, Warning, Information } kind;
    QString title;
    QString text;
  };

  void showError(const QString& text) override {
    shown.push_back({Shown::Error, {}, text});
    if (failOnError) throw std::runtime_error("error dialog failed");
  }
  void showWarning(const QString& text) override { shown.push_back({Shown::Warning, {}, text}); }
  void showInformation(const QString& title, const QString& text) override { shown.push_back({Shown::Information, title, text}); }

  // Answers of the search and list dialogs, taken in turn; a search without an answer cancels.
  int chooseRow(const SearchPrompt& prompt) override;
  std::optional<QStringList> chooseKeys(const ListPrompt& prompt) override;
  std::vector<int> rowAnswers;                         // -1 cancels
  std::vector<std::optional<QStringList>> keyAnswers;  // nullopt cancels
  std::vector<SearchPrompt> searches;                  // as the dialogs were asked
  std::vector<ListPrompt> lists;
  std::vector<QStringList> offeredKeys;  // the key of every row each list showed

  QStringList errors() const;
  QString lastError() const;
  void clear() { shown.clear(); }

  std::vector<Shown> shown;
  bool failOnError = false;  // stands for a dialog that fails while it shows an error
};

// Installs a ScriptedPrompts for the lifetime of the object and puts the previous service back.
class ScopedScriptedPrompts {
 public:
  ScopedScriptedPrompts();
  ~ScopedScriptedPrompts();
  ScriptedPrompts& operator*() { return *prompts_; }
  ScriptedPrompts* operator->() { return prompts_; }

 private:
  ScriptedPrompts* prompts_;
  std::unique_ptr<IPrompts> previous_;
};
