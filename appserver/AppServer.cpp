#include "AppServer.h"

#include "CallLog.h"
#include "ConnectionWorker.h"
#include "WireMessage.h"

#include <QTcpSocket>
#include <QThread>

AppServer::AppServer(ServerSettings settings, const ModuleRegistry& registry, QObject* parent)
    : QTcpServer(parent), settings_(std::move(settings)), registry_(registry) {}

AppServer::~AppServer() {
  close();
  const auto threads = workers_.keys();
  emit stopping();
  for (QThread* thread : threads) thread->quit();
  for (QThread* thread : threads) thread->wait();
}

bool AppServer::start(QString* error) {
  // Room for every connection the server may hold to knock at once (many clients opening their
  // screens together), instead of the default queue of 50.
  setListenBacklogSize(settings_.maxConnections);
  if (listen(settings_.listen, settings_.port)) return true;
  *error = QStringLiteral("cannot listen on %1:%2: %3").arg(settings_.listen.toString()).arg(settings_.port).arg(errorString());
  return false;
}

void AppServer::incomingConnection(qintptr descriptor) {
  if (workers_.size() >= settings_.maxConnections) {
    refuseConnection(descriptor);
    return;
  }
  const ServerContext context{settings_, registry_, watchdog_};
  auto* worker = new ConnectionWorker(descriptor, ++connectionNumber_, context);
  auto* thread = new QThread(this);
  worker->moveToThread(thread);
  workers_.insert(thread, worker);
  connect(thread, &QThread::started, worker, &ConnectionWorker::start);
  connect(this, &AppServer::stopping, worker, &ConnectionWorker::stop);
  connect(worker, &ConnectionWorker::finished, thread, &QThread::quit);
  // The worker is destroyed on its own thread as that thread ends, so its database connection
  // closes on the thread that opened it.
  connect(thread, &QThread::finished, worker, &QObject::deleteLater);
  connect(thread, &QThread::finished, this, [this, thread] {
    workers_.remove(thread);
    thread->deleteLater();
  });
  thread->start();
}

void AppServer::refuseConnection(qintptr descriptor) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  CallLog::write(QStringLiteral("peer=%1:%2 refused: %3 connections already open")
                     .arg(socket->peerAddress().toString())
                     .arg(socket->peerPort())
                     .arg(workers_.size()));
  socket->write(Wire::frame(Wire::Fault{0, QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas.")
                                               .arg(settings_.maxConnections)}));
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  socket->disconnectFromHost();
}
