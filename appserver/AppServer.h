#pragma once

#include "ModuleRegistry.h"
#include "QueryInterrupter.h"
#include "ServerSettings.h"

#include <QHash>
#include <QTcpServer>

class ConnectionWorker;
class QThread;

// Accepts connections on the main thread and hands each to a worker on a thread of its own, up
// to the configured number of connections; one more is told so and closed.
class AppServer : public QTcpServer {
  Q_OBJECT

 public:
  AppServer(ServerSettings settings, const ModuleRegistry& registry, QObject* parent = nullptr);
  // Closes every connection and waits for its thread.
  ~AppServer() override;

  // Listens on the configured address and port; false with the reason when it cannot.
  bool start(QString* error);

 signals:
  // Asks every worker still alive to close its connection. A signal, not a call on each worker:
  // a worker whose peer has just gone may be destroyed on its thread at any moment, and Qt drops
  // the connection of a destroyed receiver, where a pointer to it would dangle.
  void stopping();

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  void refuseConnection(qintptr descriptor);

  ServerSettings settings_;
  const ModuleRegistry& registry_;
  QueryInterrupter watchdog_;
  QHash<QThread*, ConnectionWorker*> workers_;
  quint64 connectionNumber_ = 0;
};
