#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TDataSet;

// A search over the rows of an open data set, showing its visible fields.
struct SearchPrompt {
  TDataSet* dataSet = nullptr;
  QString title;
};

// A multiple choice of keys over the rows of an open data set.
struct ListPrompt {
  TDataSet* dataSet = nullptr;
  QString keyField;
  QString title;
  QString subtitle;
  QStringList checkedKeys;  // checked when the dialog opens
};

// Every modal interaction of the host goes through one prompts service: the real Qt dialogs
// (QtPrompts, installed by the shell), a scripted implementation in tests and a console one in
// batch mode.
class IPrompts {
 public:
  virtual ~IPrompts() = default;
  virtual void showError(const QString& text) = 0;
  virtual void showWarning(const QString& text) = 0;
  virtual void showInformation(const QString& title, const QString& text) = 0;
  // The row the user chose, or -1 when the search was cancelled.
  virtual int chooseRow(const SearchPrompt& prompt) = 0;
  // The keys the user checked, or nothing when the choice was cancelled.
  virtual std::optional<QStringList> chooseKeys(const ListPrompt& prompt) = 0;
};

namespace Prompts {
// The installed service; a program that installed none (a tool without a user) gets one that
// writes every message to the log and cancels every choice.
IPrompts& current();
// Installs a new service and hands back the previous one (nullptr when it was the default).
std::unique_ptr<IPrompts> install(std::unique_ptr<IPrompts> prompts);
}  // namespace Prompts
