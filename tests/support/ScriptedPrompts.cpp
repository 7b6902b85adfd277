/*
 * Answers dialogs from queues that a test fills beforehand, recording each request first. An empty
 * queue means cancel.
 */
#include "ScriptedPrompts.h"

#include "TDataSet.h"

QStringList ScriptedPrompts::errors() const {
  QStringList result;
  for (const auto& s : shown)
    if (s.kind == Shown::Error) result << s.text;
  return result;
}

QString ScriptedPrompts::lastError() const {
  const QStringList all = errors();
  return all.isEmpty() ? QString() : all.last();
}

ScopedScriptedPrompts::ScopedScriptedPrompts() {
  auto prompts = std::make_unique<ScriptedPrompts>();
  // A borrowed pointer, taken before the move hands ownership to Prompts.
  prompts_ = prompts.get();
  previous_ = Prompts::install(std::move(prompts));
}

// Nested scopes must end in reverse order, or the wrong service comes back.
ScopedScriptedPrompts::~ScopedScriptedPrompts() { Prompts::install(std::move(previous_)); }

int ScriptedPrompts::chooseRow(const SearchPrompt& prompt) {
  searches.push_back(prompt);
  if (rowAnswers.empty()) return -1;
  const int row = rowAnswers.front();
  rowAnswers.erase(rowAnswers.begin());
  return row;
}

std::optional<QStringList> ScriptedPrompts::chooseKeys(const ListPrompt& prompt) {
  lists.push_back(prompt);
  // The rows the dialog would show, read as it reads them.
  QStringList offered;
  // The walk leaves the data set at its end. An inactive one still gets an empty entry, keeping
  // offeredKeys in step with lists.
  if (TDataSet* rows = prompt.dataSet; rows && rows->Active())
    for (rows->First(); !rows->Eof(); rows->Next()) offered << rows->FieldByName(prompt.keyField).AsString();
  offeredKeys.push_back(offered);
  if (keyAnswers.empty()) return std::nullopt;
  // No value means cancelled; an empty list is an accepted answer with nothing chosen.
  const bool cancelled = !keyAnswers.front().has_value();
  const QStringList keys = cancelled ? QStringList() : *keyAnswers.front();
  keyAnswers.erase(keyAnswers.begin());
  if (cancelled) return std::nullopt;
  return keys;
}
