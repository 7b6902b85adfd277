#include "ScriptedPrompts.h"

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
  prompts_ = prompts.get();
  previous_ = Prompts::install(std::move(prompts));
}

ScopedScriptedPrompts::~ScopedScriptedPrompts() { Prompts::install(std::move(previous_)); }
