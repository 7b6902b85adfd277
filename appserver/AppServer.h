#pragma once

#include "AuthThrottle.h"
#include "ConnectionThreads.h"
#include "FrameBudget.h"
#include "ModuleRegistry.h"
#include "QueryInterrupter.h"
#include "ServerSettings.h"
#include "SessionPool.h"

#include <QHash>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>
#include <optional>

class ConnectionWorker;
struct ConnectionState;

// Accepts connections on the main thread and hands each to a worker on the connection thread that
// serves the fewest, up to the configured number of connections and of connections per peer
// address. When the server
// (or the address) is full, the connection that has not introduced itself for longest, else the one idle for
// longest, makes room for the new one; only when every connection is in a call is the new one
// told so and closed. Each connection thread runs the short calls of its connections on a database
// session of its own; the other calls share the rest of the pool's sessions (SessionPool). A
// connection idle for a while waits on the parking thread (ConnectionThreads).
class AppServer : public QTcpServer {
  Q_OBJECT

 public:
  AppServer(ServerSettings settings, const ModuleRegistry& registry, QObject* parent = nullptr);
  // Closes every connection and waits for its thread.
  ~AppServer() override;

  // Loads the TLS certificate and key when configured, and listens on the configured address
  // and port; false with the reason when it cannot.
  bool start(QString* error);

  // How long the calls running at a stop get to finish; the process ends within a second.
  static constexpr int kDrainMs = 600;

  // Stops serving: the listener closes, the calls running finish (for kDrainMs at most), calls
  // in line and any later call are refused as "shutting down", connections close.
  void shutdown();

 protected:
  void incomingConnection(qintptr descriptor) override;

 private:
  struct Connection {
    ConnectionWorker* worker = nullptr;
    std::shared_ptr<ConnectionState> state;
    QString address;
    qintptr descriptor = -1;
    quint64 number = 0;  // in the order of acceptance
  };
  bool loadTls(QString* error);
  // The connection to close for a new one (of that address, when one is given), if any may go;
  // it counts no more from then on.
  ConnectionWorker* connectionToEvict(const QString& address);
  void refuseConnection(qintptr descriptor, const QString& logReason, const QString& userMessage);
  void connectionEnded(quint64 number);

  ServerSettings settings_;
  const ModuleRegistry& registry_;
  QueryInterrupter watchdog_;
  SessionPool pool_;
  FrameBudget budget_;
  AuthThrottle throttle_;
  std::optional<QSslConfiguration> tls_;
  ConnectionThreads threads_;               // after the pool: their sessions close on them
  QHash<quint64, Connection> connections_;  // by number
  QHash<QString, int> perAddress_;
  int evicting_ = 0;  // connections told to close that have not ended yet
  quint64 connectionNumber_ = 0;
};
