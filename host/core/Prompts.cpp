#include "Prompts.h"

#include "ListChoiceDialog.h"
#include "SearchDialog.h"

#include <QApplication>
#include <QMessageBox>

namespace {
std::unique_ptr<IPrompts>& slot() {
  static std::unique_ptr<IPrompts> p;
  return p;
}
}  // namespace

IPrompts& Prompts::current() {
  auto& p = slot();
  if (!p) p = std::make_unique<QtPrompts>();
  return *p;
}

std::unique_ptr<IPrompts> Prompts::install(std::unique_ptr<IPrompts> prompts) {
  auto previous = std::move(slot());
  slot() = std::move(prompts);
  return previous;
}

void QtPrompts::showError(const QString& text) {
  QMessageBox::critical(QApplication::activeWindow(), QStringLiteral("Erro"), text);
}

void QtPrompts::showWarning(const QString& text) {
  QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Atenção"), text);
}

void QtPrompts::showInformation(const QString& title, const QString& text) {
  QMessageBox::information(QApplication::activeWindow(), title, text);
}

int QtPrompts::chooseRow(const SearchPrompt& prompt) {
  SearchDialog dialog(prompt.dataSet, prompt.title, QApplication::activeWindow());
  return dialog.exec() == QDialog::Accepted ? dialog.chosenRow() : -1;
}

std::optional<QStringList> QtPrompts::chooseKeys(const ListPrompt& prompt) {
  ListChoiceDialog dialog(prompt.dataSet, prompt.keyField, prompt.title, prompt.subtitle, prompt.checkedKeys,
                          QApplication::activeWindow());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.checkedKeys();
}
