#pragma once

#include <QString>

class QWidget;

namespace Consiste {

// True when the text holds nothing a user typed: only blanks and the literal characters an edit
// mask leaves in an untouched masked or date editor ("  /  /    ", "//", " .  .   ").
bool EmptyString(const QString& text);

// Shows the text as an error through the prompts service; with abort true it then throws the
// silent EAbort, so the operation in progress ends. Callers set the focus first.
void MensErro(const QString& text, bool abort);

// Enables or disables every control inside the container (the container itself keeps its state).
void SetChildEnabled(QWidget* container, bool enabled);

}  // namespace Consiste
