#pragma once

#include "Frame.h"
#include "ModuleRegistry.h"
#include "QueryInterrupter.h"
#include "ServerSettings.h"
#include "WireMessage.h"

#include <QObject>

#include <memory>

class QTcpSocket;
class QTimer;
class WorkerDatabase;

struct ServerContext {
  const ServerSettings& settings;
  const ModuleRegistry& registry;
  QueryInterrupter& watchdog;
};

// Serves one client connection on a thread of its own: the handshake, then its calls one after
// the other, each answered before the next is read. The worker owns the connection's remote data
// module and database connection. A protocol violation closes this connection only.
class ConnectionWorker : public QObject {
  Q_OBJECT

 public:
  // The longest the server waits for the handshake after a connect, and for the rest of a frame
  // once its first byte has come: never shorter than this, else the call deadline.
  static constexpr int kMinHandshakeMs = 10000;
  static constexpr qint64 kReadBufferBytes = 256 * 1024;

  ConnectionWorker(qintptr descriptor, quint64 number, const ServerContext& context);
  ~ConnectionWorker() override;

  // Both run on the worker's thread.
  void start();
  void stop();

 signals:
  void finished();

 private:
  void readAvailable();
  void watchIncompleteFrame(bool framesCompleted);
  void handle(const QByteArray& payload);
  void handleHello(const Wire::Hello& hello);
  void handleCall(Wire::Call& call);
  void send(const Wire::Message& message);
  void refuse(const QString& logReason, const QString& userMessage);
  void log(const QString& text) const;

  qintptr descriptor_;
  quint64 number_;
  ServerContext context_;
  QString peer_;
  QTcpSocket* socket_ = nullptr;
  // Runs until the handshake has come, and later while a frame has begun but not ended.
  QTimer* readTimer_ = nullptr;
  int readTimeoutMs_ = 0;
  FrameReader reader_;
  bool closing_ = false;
  QString moduleName_;
  // The module may hold queries on the connection, so it goes first.
  std::unique_ptr<WorkerDatabase> database_;
  std::unique_ptr<RemoteDataModule> module_;
};
