/*
 * Answers the filter sets' questions through one process-wide slot: an installed service answers
 * first, and while the slot is empty modal dialogs over the active window do the asking.
 */
#include "FilterSetQuestions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {
class DialogQuestions : public IFilterSetQuestions {
 public:
  std::optional<QString> askName(const QString& title, const QString& label, const QString& initial) override {
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("dlgNomeFiltro"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(initial);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Cancelar"));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
  }
  bool confirm(const QString& title, const QString& text) override {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("dlgConfirmaFiltro"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    // Enter pressed at once answers No, and so does Escape, because No is the only button with the
    // declining role.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }
};

// Returned by reference so that install() can swap the owner in place.
std::unique_ptr<IFilterSetQuestions>& installed() {
  static std::unique_ptr<IFilterSetQuestions> questions;
  return questions;
}
}  // namespace

// The reference holds only while the installed service lives, so it must not be kept across a call
// to install().
IFilterSetQuestions& FilterSetQuestions::current() {
  static DialogQuestions dialogs;
  return installed() ? *installed() : dialogs;
}

std::unique_ptr<IFilterSetQuestions> FilterSetQuestions::install(std::unique_ptr<IFilterSetQuestions> questions) {
  // Installing the returned pointer again restores the earlier state; a nullptr brings the dialogs
  // back.
  return std::exchange(installed(), std::move(questions));
}
