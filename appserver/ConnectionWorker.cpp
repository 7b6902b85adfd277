#include "ConnectionWorker.h"

#include "CallLog.h"
#include "Secret.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSslSocket>
#include <QStringBuilder>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
// How long a refused peer has to take its fault before the connection is cut.
constexpr int kCloseWaitMs = 2000;

// A peer whose machine vanishes (cable, power, a dropped VPN) holds its connection open for
// good: the kernel probes it after a minute of silence and gives up after three more missed.
void keepAlive(QTcpSocket& socket) {
  socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
  const int fd = static_cast<int>(socket.socketDescriptor());
  const int idle = 60, interval = 10, count = 3;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

const QString kInvalidMessage = QStringLiteral("O servidor de aplicação recebeu uma mensagem inválida.");
}  // namespace

ConnectionWorker::ConnectionWorker(qintptr descriptor, quint64 number, const ServerContext& context,
                                   std::shared_ptr<ConnectionState> state)
    : descriptor_(descriptor),
      number_(number),
      context_(context),
      state_(std::move(state)),
      logPrefix_(QStringLiteral("conn=%1 peer= ").arg(number)),
      reader_(kMaxHelloFrameBytes) {}

ConnectionWorker::~ConnectionWorker() {
  // The answer of a call still out is never delivered to a worker gone.
  if (pending_) SessionPool::cancel(pending_);
  releaseReservation();
}

void ConnectionWorker::log(const QString& text) const { CallLog::write(logPrefix_ + text); }

void ConnectionWorker::enter(ConnectionState::Phase phase) {
  state_->phase = phase;
  state_->sinceMs = QDateTime::currentMSecsSinceEpoch();
}

void ConnectionWorker::start() {
  callSession_ = context_.threads->session(state_->place);
  QSslSocket* tls = context_.tls ? new QSslSocket(this) : nullptr;
  socket_ = tls ? tls : new QTcpSocket(this);
  tls_ = tls;
  if (!socket_->setSocketDescriptor(descriptor_)) {
    log(QStringLiteral("cannot take over the connection: %1").arg(socket_->errorString()));
    emit finished();
    return;
  }
  peerAddress_ = socket_->peerAddress().toString();
  peer_ = QStringLiteral("%1:%2").arg(peerAddress_).arg(socket_->peerPort());
  logPrefix_ = QStringLiteral("conn=%1 peer=%2 ").arg(number_).arg(peer_);
  // Answers are single small writes waited for by the client: never hold one back.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  keepAlive(*socket_);
  // What the socket takes in while the worker is not reading stays bounded: the kernel's
  // window then holds the peer back.
  socket_->setReadBufferSize(kReadBufferBytes);
  connect(socket_, &QTcpSocket::readyRead, this, &ConnectionWorker::readAvailable);
  // An answer the socket could not send at once (a peer that does not read) holds up the calls
  // read after it; once it is out they are served. Handed to the event loop: the signal comes
  // from within a write, in the middle of the loop that serves the calls already read. An answer
  // sent in full at once posts nothing, so a call costs no second pass of the loop.
  auto backlogSent = [this] {
    if (!sendBacklog_ || unsentBytes() > 0) return;
    sendBacklog_ = false;
    QMetaObject::invokeMethod(this, &ConnectionWorker::readAvailable, Qt::QueuedConnection);
  };
  connect(socket_, &QTcpSocket::bytesWritten, this, backlogSent);
  // Over TLS the answer is encrypted at once, and what waits is its ciphertext.
  if (tls) connect(tls, &QSslSocket::encryptedBytesWritten, this, backlogSent);
  connect(socket_, &QTcpSocket::disconnected, this, &ConnectionWorker::finished);
  frameWaitMs_ = std::max(context_.settings.deadlineMs, kMinFrameWaitMs);
  readTimer_ = new QTimer(this);
  readTimer_->setSingleShot(true);
  connect(readTimer_, &QTimer::timeout, this, [this] {
    if (moduleName_.isEmpty())
      refuse(QStringLiteral("no handshake within %1 ms").arg(context_.settings.helloDeadlineMs),
             QStringLiteral("O servidor de aplicação não recebeu a identificação da conexão a tempo."));
    else
      refuse(QStringLiteral("a frame still incomplete %1 ms after it began").arg(frameWaitMs_),
             QStringLiteral("O servidor de aplicação não recebeu a mensagem completa a tempo."));
  });
  callTimer_ = new QTimer(this);
  callTimer_->setSingleShot(true);
  callTimer_->setTimerType(Qt::PreciseTimer);
  connect(callTimer_, &QTimer::timeout, this, [this] {
    if (pending_) context_.pool.expire(pending_);
  });
  // Left running over the calls, as the park timer is: a call restarts no timer. When it fires,
  // it runs on for what is left of the interval since the connection last turned idle, or
  // for all of it while a call is in flight.
  idleTimer_ = new QTimer(this);
  idleTimer_->setSingleShot(true);
  connect(idleTimer_, &QTimer::timeout, this, [this] {
    const qint64 idleMs = QDateTime::currentMSecsSinceEpoch() - state_->sinceMs;
    if (state_->phase != ConnectionState::Idle) {
      idleTimer_->start(context_.settings.idleTimeoutMs);
      return;
    }
    if (idleMs < context_.settings.idleTimeoutMs) {
      idleTimer_->start(int(context_.settings.idleTimeoutMs - idleMs));
      return;
    }
    refuse(QStringLiteral("idle for %1 ms").arg(context_.settings.idleTimeoutMs),
           QStringLiteral("O servidor de aplicação encerrou a conexão, ociosa há %1 s; ela é refeita na próxima chamada.")
               .arg(context_.settings.idleTimeoutMs / 1000));
  });
  // Started when the connection turns idle and left running over the calls that follow: a client
  // calling often costs no restart of it at each call, and the time is counted from the phase.
  parkTimer_ = new QTimer(this);
  parkTimer_->setSingleShot(true);
  // Queued: the worker moves with its timers, which it must not do from within one of them.
  connect(parkTimer_, &QTimer::timeout, this, &ConnectionWorker::park, Qt::QueuedConnection);
  // The TLS handshake and the Hello both fit in this time, so a peer that connects and says
  // nothing holds its place for this long only.
  readTimer_->start(context_.settings.helloDeadlineMs);
  if (tls) {
    connect(tls, &QSslSocket::errorOccurred, this, [this, tls](QAbstractSocket::SocketError) {
      if (closing_ || tls->isEncrypted()) return;
      log(QStringLiteral("TLS handshake failed: %1; closing").arg(tls->errorString()));
      closing_ = true;
      tls->abort();
    });
    tls->setSslConfiguration(*context_.tls);
    tls->startServerEncryption();
  }
  log(QStringLiteral("connected"));
  readAvailable();
}

void ConnectionWorker::stop() {
  if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
    closing_ = true;
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
  } else {
    emit finished();
  }
}

void ConnectionWorker::evict() {
  if (closing_) return;
  if (moduleName_.isEmpty())
    refuse(QStringLiteral("closed to make room: no handshake yet"),
           QStringLiteral("O servidor de aplicação não recebeu a identificação da conexão a tempo."));
  else
    refuse(QStringLiteral("closed to make room: idle longest"),
           QStringLiteral(
               "O servidor de aplicação encerrou esta conexão ociosa para atender outra; ela é refeita na próxima chamada."));
}

bool ConnectionWorker::reserveForPendingFrame() {
  const qsizetype needed = reader_.pendingFrameBytes();
  // A frame above the limit fails in the reader; nothing is reserved for it. Nor for a frame no
  // larger than the socket's read buffer, which every connection may hold anyway: the calls of
  // the screen are such frames, and are served however much the large ones take.
  if (needed <= reserved_ || needed <= kReadBufferBytes || needed > context_.settings.maxFrameBytes) return true;
  if (!context_.budget.reserve(needed - reserved_)) {
    refuse(QStringLiteral("frame of %1 bytes refused: %2 of the %3 bytes for frames being received are in use")
               .arg(needed)
               .arg(context_.budget.inUse())
               .arg(context_.budget.total()),
           QStringLiteral(
               "O servidor de aplicação está sem memória livre para receber esta mensagem agora. Tente novamente em instantes."));
    return false;
  }
  reserved_ = needed;
  return true;
}

void ConnectionWorker::releaseReservation() {
  if (reserved_ == 0) return;
  context_.budget.release(reserved_);
  reserved_ = 0;
}

void ConnectionWorker::park() {
  // Only a connection with nothing at all going on: introduced (so past any TLS handshake), no
  // call in flight, no byte read and not yet framed, none unsent, not waiting out a refusal.
  if (parked_ || closing_ || authenticating_ || pending_ || moduleName_.isEmpty() || reader_.hasPartialFrame() ||
      socket_->state() != QAbstractSocket::ConnectedState || socket_->bytesAvailable() > 0 || unsentBytes() > 0 ||
      (tls_ && !tls_->isEncrypted()) || state_->phase != ConnectionState::Idle)
    return;
  const qint64 idleMs = QDateTime::currentMSecsSinceEpoch() - state_->sinceMs;
  if (idleMs < kParkAfterMs) {
    parkTimer_->start(int(kParkAfterMs - idleMs));
    return;
  }
  const int from = state_->place;
  context_.threads->park(from);
  state_->place = ConnectionThreads::kParking;
  parked_ = true;
  callSession_ = nullptr;
  log(QStringLiteral("parked after %1 ms idle").arg(idleMs));
  // Its socket, its notifiers, its timers and its posted events go with it.
  moveToThread(context_.threads->thread(ConnectionThreads::kParking));
  QMetaObject::invokeMethod(this, &ConnectionWorker::resumeIdleTimeout, Qt::QueuedConnection);
}

void ConnectionWorker::resumeIdleTimeout() {
  // A moved object's timers start afresh on the new thread with their whole interval: the idle
  // timeout counts on from when the connection fell idle, wherever it waits.
  if (closing_ || !idleTimer_->isActive() || state_->phase != ConnectionState::Idle) return;
  const qint64 idleMs = QDateTime::currentMSecsSinceEpoch() - state_->sinceMs;
  idleTimer_->start(int(std::max<qint64>(0, context_.settings.idleTimeoutMs - idleMs)));
}

void ConnectionWorker::unpark() {
  if (!parked_ || closing_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  const int to = context_.threads->unpark();
  state_->place = to;
  parked_ = false;
  callSession_ = context_.threads->session(to);
  log(QStringLiteral("active again: on %1").arg(context_.threads->thread(to)->objectName()));
  moveToThread(context_.threads->thread(to));
  QMetaObject::invokeMethod(this, &ConnectionWorker::resumeIdleTimeout, Qt::QueuedConnection);
  // The bytes that woke it are read there: the socket tells of them once only.
  QMetaObject::invokeMethod(this, &ConnectionWorker::readAvailable, Qt::QueuedConnection);
}

void ConnectionWorker::readAvailable() {
  if (closing_ || authenticating_ || pending_) return;
  if (parked_) {
    // Not from within the socket's own signal, which goes on using the socket after it.
    QMetaObject::invokeMethod(this, &ConnectionWorker::unpark, Qt::QueuedConnection);
    return;
  }
  try {
    bool framesCompleted = false;
    // A client waits for each answer before it sends its next call, so an answer still unsent
    // means a peer that calls without reading: it is served only as fast as it reads, and its
    // answers never pile up here. Nor is anything served once the peer has gone.
    while (!closing_ && !authenticating_ && !pending_ && socket_->state() == QAbstractSocket::ConnectedState &&
           unsentBytes() == 0) {
      if (std::optional<QByteArray> payload = reader_.next()) {
        releaseReservation();
        framesCompleted = true;
        handle(*payload);
        continue;
      }
      if (reader_.failed() || socket_->bytesAvailable() == 0) break;
      if (!reserveForPendingFrame()) return;
      reader_.feed(socket_->readAll());
      state_->bytesSeen = true;
    }
    if (closing_) return;
    if (reader_.failed()) {
      const qsizetype declared = reader_.pendingFrameBytes();
      refuse(QStringLiteral("framing violation: %1").arg(reader_.error()),
             declared > 0 ? QStringLiteral("O servidor de aplicação recusou uma mensagem de %1 bytes; o limite é de %2 bytes.")
                                .arg(declared)
                                .arg(moduleName_.isEmpty() ? kMaxHelloFrameBytes : context_.settings.maxFrameBytes)
                          : kInvalidMessage);
      return;
    }
    if (!reserveForPendingFrame()) return;
    watchIncompleteFrame(framesCompleted);
  } catch (const std::exception& e) {
    refuse(QStringLiteral("internal failure: %1").arg(QString::fromUtf8(e.what())),
           QStringLiteral("Falha interna no servidor de aplicação."));
  }
}

void ConnectionWorker::watchIncompleteFrame(bool framesCompleted) {
  // Before the handshake the timer counts from the connect.
  if (closing_ || moduleName_.isEmpty()) return;
  if (!reader_.hasPartialFrame()) {
    readTimer_->stop();
    if (!idleTimer_->isActive()) idleTimer_->start(context_.settings.idleTimeoutMs);
    if (!parkTimer_->isActive()) parkTimer_->start(kParkAfterMs);
  } else {
    idleTimer_->stop();
    if (framesCompleted || !readTimer_->isActive()) readTimer_->start(frameWaitMs_);
  }
}

void ConnectionWorker::handle(const QByteArray& payload) {
  // A message of a kind this side may not send now is refused on its kind alone, before
  // anything of a payload of many megabytes is decoded.
  const std::optional<quint64> kind = Wire::peekKind(payload);
  const auto expected = quint64(moduleName_.isEmpty() ? Wire::MessageKind::Hello : Wire::MessageKind::Call);
  if (kind && *kind != expected && *kind >= quint64(Wire::MessageKind::Hello) && *kind <= quint64(Wire::MessageKind::Fault)) {
    if (*kind == quint64(Wire::MessageKind::Call))
      refuse(QStringLiteral("protocol violation: a call before the handshake"),
             QStringLiteral("O servidor de aplicação recebeu uma chamada antes da identificação da conexão."));
    else if (*kind == quint64(Wire::MessageKind::Hello))
      refuse(QStringLiteral("protocol violation: a second handshake"),
             QStringLiteral("O servidor de aplicação recebeu uma segunda identificação na mesma conexão."));
    else
      refuse(QStringLiteral("protocol violation: a message of kind %1 from the client").arg(*kind),
             QStringLiteral("O servidor de aplicação recebeu uma mensagem que só ele envia."));
    return;
  }
  QString error;
  std::optional<Wire::Message> message = Wire::decode(payload, &error);
  if (!message) {
    refuse(QStringLiteral("protocol violation: %1").arg(error), kInvalidMessage);
    return;
  }
  if (auto* hello = std::get_if<Wire::Hello>(&*message)) {
    handleHello(*hello);
  } else if (auto* call = std::get_if<Wire::Call>(&*message)) {
    // Its answer would carry id 0, which the client reads as the server closing the connection.
    if (call->id == 0) {
      refuse(QStringLiteral("protocol violation: a call with id 0"),
             QStringLiteral("O servidor de aplicação recebeu uma chamada sem número (id 0)."));
      return;
    }
    handleCall(*call);
  }
}

void ConnectionWorker::handleHello(const Wire::Hello& hello) {
  readTimer_->stop();
  if (hello.version != Wire::kProtocolVersion) {
    refuse(QStringLiteral("protocol version %1 refused").arg(hello.version),
           QStringLiteral("O servidor de aplicação não atende a versão %1 do protocolo (atende a versão %2).")
               .arg(hello.version)
               .arg(Wire::kProtocolVersion));
    return;
  }
  if (!context_.registry.contains(hello.serverName)) {
    refuse(QStringLiteral("unknown server name \"%1\" refused").arg(hello.serverName),
           QStringLiteral("O servidor de aplicação não conhece o módulo \"%1\".").arg(hello.serverName));
    return;
  }
  const QByteArray& secret = context_.settings.secret;
  if (!secret.isEmpty() && !Secret::equal(hello.credential, secret)) {
    int failures = 0;
    const auto delay = context_.throttle.failed(peerAddress_, &failures);
    log(QStringLiteral("authentication failed: %1 credential; failure %2 from %3 within a minute, refused after %4 ms")
            .arg(hello.credential.isEmpty() ? QStringLiteral("no") : QStringLiteral("a wrong"))
            .arg(failures)
            .arg(peerAddress_)
            .arg(delay.count()));
    // Nothing more is read from this peer while it waits for its refusal.
    authenticating_ = true;
    QTimer::singleShot(delay, this, [this] {
      authenticating_ = false;
      refuse(QStringLiteral("authentication refused"),
             QStringLiteral(
                 "O servidor de aplicação recusou a conexão: a credencial desta instalação está ausente ou não confere."));
    });
    return;
  }
  if (!secret.isEmpty()) context_.throttle.succeeded(peerAddress_);
  welcome(hello);
}

void ConnectionWorker::welcome(const Wire::Hello& hello) {
  moduleName_ = hello.serverName;
  reader_.setMaxPayloadBytes(context_.settings.maxFrameBytes);
  enter(ConnectionState::Idle);
  idleTimer_->start(context_.settings.idleTimeoutMs);
  log(QStringLiteral("handshake %1").arg(moduleName_));
  send(Wire::Welcome{Wire::kProtocolVersion, moduleName_});
}

void ConnectionWorker::handleCall(Wire::Call& call) {
  enter(ConnectionState::Busy);
  callClock_.start();
  callMethod_ = call.method;
  const auto deadline = SessionPool::Clock::now() + std::chrono::milliseconds(context_.settings.deadlineMs);
  if (callSession_ && context_.pool.runsInline(moduleName_, callMethod_)) {
    finishCall(context_.pool.runHere(*callSession_, moduleName_, std::move(call), deadline));
    return;
  }
  // Delivered on a session's thread: only handed on to this one, where the answer is sent.
  pending_ = context_.pool.submit(moduleName_, std::move(call), deadline, [this](SessionPool::Outcome outcome) {
    auto answer = std::make_shared<SessionPool::Outcome>(std::move(outcome));
    QMetaObject::invokeMethod(
        this, [this, answer] { answered(std::move(*answer)); }, Qt::QueuedConnection);
  });
  callTimer_->start(context_.settings.deadlineMs);
}

void ConnectionWorker::answered(SessionPool::Outcome outcome) {
  if (!pending_) return;
  pending_.reset();
  callTimer_->stop();
  if (closing_) return;
  finishCall(outcome);
  // The frames that came while the call ran.
  readAvailable();
}

void ConnectionWorker::finishCall(const SessionPool::Outcome& outcome) {
  // Put together in one piece: the line of every call is the log's hot path.
  const QString ms = QString::number(double(callClock_.nsecsElapsed()) / 1e6, 'f', 3);
  log(QStringView(u"call ") % moduleName_ % u'.' % callMethod_ % u' ' % ms % QStringView(u" ms ") % outcome.log);
  // Idle before the answer leaves: a client that has its answer may connect again at once, and
  // the listener making room for it must not find this connection still in its call.
  enter(ConnectionState::Idle);
  if (!idleTimer_->isActive()) idleTimer_->start(context_.settings.idleTimeoutMs);
  send(outcome.answer);
}

qint64 ConnectionWorker::unsentBytes() const {
  // A TLS socket encrypts what it is given at once and counts as unsent only what it has not
  // encrypted yet; the ciphertext the kernel has not taken waits in its own buffer.
  return socket_->bytesToWrite() + (tls_ ? tls_->encryptedBytesToWrite() : 0);
}

void ConnectionWorker::send(const Wire::Message& message) {
  QByteArray frame;
  const quint64 id = std::holds_alternative<Wire::Reply>(message) ? std::get<Wire::Reply>(message).id : 0;
  try {
    frame = Wire::frame(message);
  } catch (const std::exception& e) {
    log(QStringLiteral("cannot encode the answer: %1").arg(QString::fromUtf8(e.what())));
    frame = Wire::frame(Wire::Fault{id, QStringLiteral("O servidor de aplicação não conseguiu montar a resposta.")});
  }
  if (frame.size() - Frame::kHeaderBytes > context_.settings.maxFrameBytes) {
    log(QStringLiteral("answer of %1 bytes exceeds the frame limit of %2")
            .arg(frame.size())
            .arg(context_.settings.maxFrameBytes));
    frame =
        Wire::frame(Wire::Fault{id, QStringLiteral("A resposta (%1 bytes) excede o limite de %2 bytes do servidor de aplicação.")
                                        .arg(frame.size())
                                        .arg(context_.settings.maxFrameBytes)});
  }
  socket_->write(frame);
  // Sent now rather than on the event loop's next turn, which would add a round of polling.
  socket_->flush();
  sendBacklog_ = unsentBytes() > 0;
}

void ConnectionWorker::refuse(const QString& logReason, const QString& userMessage) {
  if (closing_) return;
  log(logReason + QStringLiteral("; closing"));
  send(Wire::Fault{0, userMessage});
  closing_ = true;
  readTimer_->stop();
  idleTimer_->stop();
  parkTimer_->stop();
  releaseReservation();
  // The close must not cost the peer its fault: a socket closed with bytes of the peer unread
  // is reset, and a reset throws away what the peer had not read yet. So a plain connection
  // ends its sending side once the fault is out and reads (and drops) what still comes until
  // the peer closes; a peer that does neither is cut after kCloseWaitMs.
  if (tls_) {
    socket_->disconnectFromHost();
  } else {
    auto endSending = [this] {
      if (socket_->bytesToWrite() == 0 && socket_->state() == QAbstractSocket::ConnectedState)
        ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
    };
    connect(socket_, &QTcpSocket::bytesWritten, this, endSending);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { socket_->readAll(); });
    endSending();
    socket_->readAll();
  }
  if (socket_->state() != QAbstractSocket::UnconnectedState) QTimer::singleShot(kCloseWaitMs, socket_, &QTcpSocket::abort);
}
