#pragma once

#include <QObject>

#include <functional>
#include <utility>

// The one boundary between Qt's event loop and handler code. The silent abort ends a handler
// after its message was shown; an error of the family (ErpError) shows its user text and logs
// its log text; any other exception is shown and logged as it stands. Nothing passes on into Qt.
namespace EventGuard {

// Runs the handler; true when it returned normally.
bool run(const char* where, const std::function<void()>& handler) noexcept;

// Connects a signal to a handler that runs inside the guard.
template <typename Sender, typename Signal, typename Handler>
QMetaObject::Connection connect(const Sender* sender, Signal signal, const QObject* context, const char* where, Handler handler) {
  return QObject::connect(sender, signal, context, [where, handler = std::move(handler)](auto&&... args) {
    run(where, [&] { handler(std::forward<decltype(args)>(args)...); });
  });
}

}  // namespace EventGuard
