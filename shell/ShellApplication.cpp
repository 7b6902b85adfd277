/*
 * Sets the application's identity and translations, then passes each event delivery through the
 * event guard.
 */
#include "ShellApplication.h"

#include "EventGuard.h"
#include "QtTranslations.h"

ShellApplication::ShellApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("producaogeral"));
  setOrganizationName(QStringLiteral("producaogeral"));
  setApplicationDisplayName(QStringLiteral("ERP — Controle da Produção"));
  QtTranslations::install();
}

bool ShellApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when delivery throws, so such an event is reported as not handled.
  bool handled = false;
  EventGuard::run("event", [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}
