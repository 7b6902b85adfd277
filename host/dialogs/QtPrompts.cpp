/*
 * Answers each prompt by running a modal Qt dialog until it closes and turning the way it closed
 * into the return value.
 */
#include "QtPrompts.h"

#include "ListChoiceDialog.h"
#include "SearchDialog.h"

#include <QApplication>
#include <QMessageBox>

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
  // Any ending but Accepted gives -1, the value that stands for no row.
  return dialog.exec() == QDialog::Accepted ? dialog.chosenRow() : -1;
}

std::optional<QStringList> QtPrompts::chooseKeys(const ListPrompt& prompt) {
  ListChoiceDialog dialog(prompt.dataSet, prompt.keyField, prompt.title, prompt.subtitle, prompt.checkedKeys,
                          QApplication::activeWindow());
  // A cancelled dialog returns no value, which callers can tell from an empty list: OK with
  // nothing checked.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // The keys are taken while the dialog, which owns the model, still exists.
  return dialog.checkedKeys();
}
