#include "ConsolePrompts.h"

#include <QTextStream>

namespace {
void print(const QString& kind, const QString& text) { QTextStream(stderr) << kind << ": " << text << "\n"; }
}  // namespace

void ConsolePrompts::showError(const QString& text) {
  errorShown_ = true;
  print(QStringLiteral("Erro"), text);
}

void ConsolePrompts::showWarning(const QString& text) { print(QStringLiteral("Atenção"), text); }

void ConsolePrompts::showInformation(const QString& title, const QString& text) { print(title, text); }

int ConsolePrompts::chooseRow(const SearchPrompt& prompt) {
  print(QStringLiteral("Pesquisa"), QStringLiteral("'%1' não é respondida em modo batch.").arg(prompt.title));
  return -1;
}

std::optional<QStringList> ConsolePrompts::chooseKeys(const ListPrompt& prompt) {
  if (keyAnswers_.empty()) {
    print(QStringLiteral("Seleção"), QStringLiteral("'%1' sem resposta na linha de comando.").arg(prompt.title));
    return std::nullopt;
  }
  QStringList keys = keyAnswers_.front();
  keyAnswers_.pop_front();
  return keys;
}
