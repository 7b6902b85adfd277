#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGINT and SIGTERM into a Qt signal on the main thread, so the server closes its
// connections and database connections in order instead of dying in the middle of a call.
class ShutdownSignals : public QObject {
  Q_OBJECT

 public:
  explicit ShutdownSignals(QObject* parent = nullptr);
  ~ShutdownSignals() override;

 signals:
  void requested();

 private:
  QSocketNotifier* notifier_ = nullptr;
};
