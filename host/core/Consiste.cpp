#include "Consiste.h"

#include "EAbort.h"
#include "Prompts.h"

#include <QWidget>

bool Consiste::EmptyString(const QString& text) {
  // The literals an untouched editor leaves behind: blanks, the mask's blank character and the
  // separators of dates and product codes.
  static const QString literals = QStringLiteral(" _./-:,");
  for (const QChar c : text)
    if (!literals.contains(c) && !c.isSpace()) return false;
  return true;
}

void Consiste::MensErro(const QString& text, bool abort) {
  Prompts::current().showError(text);
  if (abort) throw EAbort();
}

void Consiste::SetChildEnabled(QWidget* container, bool enabled) {
  const auto children = container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* child : children) child->setEnabled(enabled);
}
