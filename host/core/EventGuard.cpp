/*
 * Runs a handler and turns whatever it throws into a false result, reporting everything except the
 * silent abort through the log and the prompts service.
 */
#include "EventGuard.h"

#include "EAbort.h"
#include "Prompts.h"

#include <QLoggingCategory>

#include <exception>

Q_LOGGING_CATEGORY(lcGuard, "erp.guard")

namespace {
// Showing the message can itself throw; catching that here keeps the exception from terminating
// the program through noexcept.
void report(const char* where, const QString& logText, const QString& userText) noexcept {
  try {
    qCWarning(lcGuard, "handler %s failed: %s", where, qUtf8Printable(logText));
    Prompts::current().showError(userText);
  } catch (...) {
    qCCritical(lcGuard, "handler %s failed and the error could not be shown", where);
  }
}
}  // namespace

bool EventGuard::run(const char* where, const std::function<void()>& handler) noexcept {
  try {
    handler();
    // EAbort derives from ErpError, so its catch must stay first.
    return true;
  } catch (const EAbort&) {
    return false;
  } catch (const ErpError& e) {
    report(where, e.logText(), e.userText());
  } catch (const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    report(where, text, text);
  } catch (...) {
    report(where, QStringLiteral("unknown exception"), QStringLiteral("Erro inesperado em %1.").arg(QString::fromUtf8(where)));
  }
  return false;
}
