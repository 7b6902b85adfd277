#include "AppServer.h"

#include "CallLog.h"
#include "ConnectionWorker.h"
#include "WireMessage.h"

#include <QDateTime>
#include <QFile>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>

#include <cerrno>
#include <tuple>

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {
QString peerAddressOf(qintptr descriptor) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getpeername(static_cast<int>(descriptor), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
  return QHostAddress(reinterpret_cast<const sockaddr*>(&address)).toString();
}

// Whether the peer has closed or reset the connection: a peek that reads nothing and waits for
// nothing.
bool peerGone(qintptr descriptor) {
  char byte = 0;
  const ssize_t n = ::recv(static_cast<int>(descriptor), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}
}  // namespace

AppServer::AppServer(ServerSettings settings, const ModuleRegistry& registry, QObject* parent)
    : QTcpServer(parent),
      settings_(std::move(settings)),
      registry_(registry),
      pool_(settings_, registry_, watchdog_),
      budget_(settings_.maxBufferedBytes),
      threads_(pool_) {}

AppServer::~AppServer() {
  shutdown();
  // Each worker goes on its own thread, its socket and timers with it, before the threads end. A
  // worker moving between threads when the stop came arrives on its new thread before the stop
  // lets it move no more, so the threads are gone through until none is left.
  QSet<ConnectionWorker*> workers;
  for (const Connection& c : std::as_const(connections_)) workers.insert(c.worker);
  std::vector<int> places{ConnectionThreads::kParking};
  for (int i = 0; i < threads_.size(); ++i) places.push_back(i);
  while (!workers.isEmpty()) {
    for (int place : places)
      QMetaObject::invokeMethod(
          threads_.context(place),
          [&workers] {
            for (auto it = workers.begin(); it != workers.end();) {
              if ((*it)->thread() != QThread::currentThread()) {
                ++it;
                continue;
              }
              delete *it;
              it = workers.erase(it);
            }
          },
          Qt::BlockingQueuedConnection);
  }
  connections_.clear();
}

void AppServer::shutdown() {
  // New connections are refused from here on (a link with another address goes there), the
  // calls running finish and are answered, later calls get the "shutting down" refusal.
  close();
  pool_.stop(kDrainMs);
  for (const Connection& c : std::as_const(connections_))
    QMetaObject::invokeMethod(c.worker, &ConnectionWorker::stop, Qt::QueuedConnection);
}

bool AppServer::loadTls(QString* error) {
  if (!settings_.usesTls()) return true;
  if (!QSslSocket::supportsSsl()) {
    *error = QStringLiteral("TLS is configured but Qt Network has no TLS backend (%1)").arg(QSslSocket::activeBackend());
    return false;
  }
  QFile certificateFile(settings_.tlsCertificateFile);
  QFile keyFile(settings_.tlsKeyFile);
  if (!certificateFile.open(QIODevice::ReadOnly)) {
    *error =
        QStringLiteral("cannot read the TLS certificate %1: %2").arg(settings_.tlsCertificateFile, certificateFile.errorString());
    return false;
  }
  if (!keyFile.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read the TLS key %1: %2").arg(settings_.tlsKeyFile, keyFile.errorString());
    return false;
  }
  const QList<QSslCertificate> chain = QSslCertificate::fromData(certificateFile.readAll(), QSsl::Pem);
  const QByteArray keyBytes = keyFile.readAll();
  QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem);
  if (key.isNull()) key = QSslKey(keyBytes, QSsl::Ec, QSsl::Pem);
  if (chain.isEmpty() || key.isNull()) {
    *error =
        QStringLiteral("the TLS certificate %1 or key %2 is not PEM").arg(settings_.tlsCertificateFile, settings_.tlsKeyFile);
    return false;
  }
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificateChain(chain);
  configuration.setPrivateKey(key);
  configuration.setProtocol(QSsl::TlsV1_2OrLater);
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients prove themselves with the secret
  tls_ = configuration;
  return true;
}

bool AppServer::start(QString* error) {
  if (!loadTls(error)) return false;
  // Room for every connection the server may hold to knock at once (many clients opening their
  // screens together), instead of the default queue of 50.
  setListenBacklogSize(settings_.maxConnections);
  if (listen(settings_.listen, settings_.port)) return true;
  *error = QStringLiteral("cannot listen on %1:%2: %3").arg(settings_.listen.toString()).arg(settings_.port).arg(errorString());
  return false;
}

ConnectionWorker* AppServer::connectionToEvict(const QString& address) {
  const Connection* best = nullptr;
  auto rank = [](const Connection& c) {
    // Connections whose peer has already gone (closed or reset, not yet noticed by their thread)
    // go first, then newcomers that have sent nothing at all, then those whose Hello has begun
    // to arrive (a client sends it at once, so a flood of silent connections cannot push out one
    // that is introducing itself), then the idle; a connection in a call never. The oldest first.
    int order = 2;
    if (peerGone(c.descriptor)) {
      order = -1;
    } else if (c.state->phase == ConnectionState::Introducing) {
      int pending = 0;
      const bool spoken = c.state->bytesSeen || (::ioctl(static_cast<int>(c.descriptor), FIONREAD, &pending) == 0 && pending > 0);
      order = spoken ? 1 : 0;
    }
    // Two connections whose phase began in the same millisecond: the one accepted first.
    return std::tuple{order, c.state->sinceMs.load(), c.number};
  };
  for (const Connection& c : connections_) {
    if (c.state->evicted || c.state->phase == ConnectionState::Busy || (!address.isEmpty() && c.address != address)) continue;
    if (!best || rank(c) < rank(*best)) best = &c;
  }
  if (!best) return nullptr;
  best->state->evicted = true;
  ++evicting_;
  --perAddress_[best->address];
  return best->worker;
}

void AppServer::incomingConnection(qintptr descriptor) {
  const QString address = peerAddressOf(descriptor);
  // Connections told to close count no more: they end within a moment.
  if (perAddress_.value(address) >= settings_.maxConnectionsPerAddress) {
    ConnectionWorker* room = connectionToEvict(address);
    if (!room) {
      refuseConnection(
          descriptor,
          QStringLiteral("refused: %1 connections from this address already open, all in a call").arg(perAddress_.value(address)),
          QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas deste endereço.")
              .arg(settings_.maxConnectionsPerAddress));
      return;
    }
    QMetaObject::invokeMethod(room, &ConnectionWorker::evict, Qt::QueuedConnection);
  }
  if (connections_.size() - evicting_ >= settings_.maxConnections) {
    ConnectionWorker* room = connectionToEvict({});
    if (!room) {
      refuseConnection(
          descriptor, QStringLiteral("refused: %1 connections already open, all in a call").arg(connections_.size()),
          QStringLiteral("O servidor de aplicação atingiu o limite de %1 conexões simultâneas.").arg(settings_.maxConnections));
      return;
    }
    QMetaObject::invokeMethod(room, &ConnectionWorker::evict, Qt::QueuedConnection);
  }
  const int loop = threads_.admit();
  const ServerContext context{settings_, registry_, pool_, budget_, throttle_, tls_ ? &*tls_ : nullptr, &threads_};
  auto state = std::make_shared<ConnectionState>();
  state->place = loop;
  // From the accept, not from when its thread gets to it: under load a thread starts late, and
  // the newest connection must not pass for the oldest.
  state->sinceMs = QDateTime::currentMSecsSinceEpoch();
  const quint64 number = ++connectionNumber_;
  auto* worker = new ConnectionWorker(descriptor, number, context, state);
  worker->moveToThread(threads_.thread(loop));
  connections_.insert(number, Connection{worker, state, address, descriptor, number});
  ++perAddress_[address];
  // Until the entry is gone the listener may still post to the worker (to make room, to stop), so
  // the worker is deleted only after that, on its own thread, with its socket and timers.
  connect(worker, &ConnectionWorker::finished, this, [this, number] { connectionEnded(number); });
  QMetaObject::invokeMethod(worker, &ConnectionWorker::start, Qt::QueuedConnection);
}

void AppServer::connectionEnded(quint64 number) {
  // A worker may say so twice (stopped, then disconnected).
  const auto it = connections_.find(number);
  if (it == connections_.end()) return;
  const Connection gone = *it;
  connections_.erase(it);
  // A worker that has ended moves no more.
  threads_.release(gone.state->place);
  if (gone.state && gone.state->evicted)
    --evicting_;
  else
    --perAddress_[gone.address];
  if (perAddress_.value(gone.address) <= 0) perAddress_.remove(gone.address);
  gone.worker->deleteLater();
}

void AppServer::refuseConnection(qintptr descriptor, const QString& logReason, const QString& userMessage) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    delete socket;
    return;
  }
  CallLog::write(QStringLiteral("peer=%1:%2 %3").arg(socket->peerAddress().toString()).arg(socket->peerPort()).arg(logReason));
  // A TLS client cannot read a plain fault; it sees the close.
  if (!tls_) socket->write(Wire::frame(Wire::Fault{0, userMessage, Wire::Refusal::Full}));
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  socket->disconnectFromHost();
}
