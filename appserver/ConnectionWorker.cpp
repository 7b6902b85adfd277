#include "ConnectionWorker.h"

#include "CallLog.h"
#include "DatabaseError.h"
#include "RemoteError.h"
#include "WorkerDatabase.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {
QString describeResult(const OleVariant& result) {
  if (result.isPacket()) return QStringLiteral("rows=%1").arg(result.toPacket().rowCount);
  return QStringLiteral("result=%1").arg(result.typeName());
}
}  // namespace

ConnectionWorker::ConnectionWorker(qintptr descriptor, quint64 number, const ServerContext& context)
    : descriptor_(descriptor), number_(number), context_(context), reader_(context.settings.maxFrameBytes) {}

ConnectionWorker::~ConnectionWorker() {
  module_.reset();
  database_.reset();
}

void ConnectionWorker::log(const QString& text) const { CallLog::write(QStringLiteral("conn=%1 peer=%2 %3").arg(number_).arg(peer_, text)); }

void ConnectionWorker::start() {
  socket_ = new QTcpSocket(this);
  if (!socket_->setSocketDescriptor(descriptor_)) {
    log(QStringLiteral("cannot take over the connection: %1").arg(socket_->errorString()));
    emit finished();
    return;
  }
  peer_ = QStringLiteral("%1:%2").arg(socket_->peerAddress().toString()).arg(socket_->peerPort());
  // Answers are single small writes waited for by the client: never hold one back.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // What the socket takes in while the worker is not reading stays bounded: the kernel's
  // window then holds the peer back.
  socket_->setReadBufferSize(kReadBufferBytes);
  connect(socket_, &QTcpSocket::readyRead, this, &ConnectionWorker::readAvailable);
  // Queued: the signal comes from within the flush of an answer, in the middle of the loop
  // that serves the calls already read.
  connect(
      socket_, &QTcpSocket::bytesWritten, this,
      [this] {
        if (socket_->bytesToWrite() == 0) readAvailable();
      },
      Qt::QueuedConnection);
  connect(socket_, &QTcpSocket::disconnected, this, &ConnectionWorker::finished);
  // A client that connects and never introduces itself, or stops in the middle of a frame,
  // would hold a thread for good. The wait is never shorter than kMinHandshakeMs, so a tight
  // call deadline cannot refuse a slow start.
  readTimeoutMs_ = std::max(context_.settings.deadlineMs, kMinHandshakeMs);
  readTimer_ = new QTimer(this);
  readTimer_->setSingleShot(true);
  connect(readTimer_, &QTimer::timeout, this, [this] {
    if (!module_)
      refuse(QStringLiteral("no handshake within %1 ms").arg(readTimeoutMs_),
             QStringLiteral("O servidor de aplicação não recebeu a identificação da conexão a tempo."));
    else
      refuse(QStringLiteral("a frame still incomplete %1 ms after it began").arg(readTimeoutMs_),
             QStringLiteral("O servidor de aplicação não recebeu a mensagem completa a tempo."));
  });
  readTimer_->start(readTimeoutMs_);
  log(QStringLiteral("connected"));
  readAvailable();
}

void ConnectionWorker::stop() {
  if (socket_ && socket_->state() != QAbstractSocket::UnconnectedState) {
    closing_ = true;
    socket_->disconnectFromHost();
  } else {
    emit finished();
  }
}

void ConnectionWorker::readAvailable() {
  if (closing_) return;
  try {
    bool framesCompleted = false;
    // A client waits for each answer before it sends its next call, so an answer still unsent
    // means a peer that calls without reading: it is served only as fast as it reads, and its
    // answers never pile up here. Nor is anything served once the peer has gone.
    while (!closing_ && socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesToWrite() == 0) {
      if (std::optional<QByteArray> payload = reader_.next()) {
        framesCompleted = true;
        handle(*payload);
        continue;
      }
      if (reader_.failed() || socket_->bytesAvailable() == 0) break;
      reader_.feed(socket_->readAll());
    }
    if (reader_.failed())
      refuse(QStringLiteral("framing violation: %1").arg(reader_.error()),
             QStringLiteral("O servidor de aplicação recebeu uma mensagem inválida: %1").arg(reader_.error()));
    watchIncompleteFrame(framesCompleted);
  } catch (const std::exception& e) {
    refuse(QStringLiteral("internal failure: %1").arg(QString::fromUtf8(e.what())),
           QStringLiteral("Falha interna no servidor de aplicação."));
  }
}

void ConnectionWorker::watchIncompleteFrame(bool framesCompleted) {
  // Before the handshake the timer counts from the connect.
  if (closing_ || !module_) return;
  if (!reader_.hasPartialFrame())
    readTimer_->stop();
  else if (framesCompleted || !readTimer_->isActive())
    readTimer_->start(readTimeoutMs_);
}

void ConnectionWorker::handle(const QByteArray& payload) {
  QString error;
  std::optional<Wire::Message> message = Wire::decode(payload, &error);
  if (!message) {
    refuse(QStringLiteral("protocol violation: %1").arg(error),
           QStringLiteral("O servidor de aplicação recebeu uma mensagem inválida: %1").arg(error));
    return;
  }
  if (auto* hello = std::get_if<Wire::Hello>(&*message)) {
    if (module_) {
      refuse(QStringLiteral("protocol violation: a second handshake"),
             QStringLiteral("O servidor de aplicação recebeu uma segunda identificação na mesma conexão."));
      return;
    }
    handleHello(*hello);
  } else if (auto* call = std::get_if<Wire::Call>(&*message)) {
    if (!module_) {
      refuse(QStringLiteral("protocol violation: a call before the handshake"),
             QStringLiteral("O servidor de aplicação recebeu uma chamada antes da identificação da conexão."));
      return;
    }
    // Its answer would carry id 0, which the client reads as the server closing the connection.
    if (call->id == 0) {
      refuse(QStringLiteral("protocol violation: a call with id 0"),
             QStringLiteral("O servidor de aplicação recebeu uma chamada sem número (id 0)."));
      return;
    }
    handleCall(*call);
  } else {
    refuse(QStringLiteral("protocol violation: a %1 message from the client").arg(Wire::kindName(*message)),
           QStringLiteral("O servidor de aplicação recebeu uma mensagem que só ele envia."));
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
  database_ = std::make_unique<WorkerDatabase>(context_.settings.database,
                                               QStringLiteral("appserver-connection-%1").arg(number_),
                                               context_.settings.deadlineMs);
  ModuleContext moduleContext{*database_, context_.settings};
  module_ = context_.registry.create(hello.serverName, moduleContext);
  moduleName_ = hello.serverName;
  log(QStringLiteral("handshake %1").arg(moduleName_));
  send(Wire::Welcome{Wire::kProtocolVersion, moduleName_});
}

void ConnectionWorker::handleCall(Wire::Call& call) {
  QElapsedTimer clock;
  clock.start();
  const int deadlineMs = context_.settings.deadlineMs;
  Wire::Message answer;
  QString outcome;
  try {
    database_->connection();
    const auto deadline = QueryInterrupter::Clock::now() + std::chrono::milliseconds(deadlineMs);
    ArmedDeadline armed(context_.watchdog, deadline, database_->interrupter());
    Wire::Reply reply = dispatch(moduleName_, *module_, call);
    outcome = QStringLiteral("ok ") + describeResult(reply.result);
    answer = std::move(reply);
  } catch (const RemoteError& e) {
    answer = Wire::Fault{call.id, e.userMessage()};
    outcome = QStringLiteral("fault: ") + QString::fromUtf8(e.what());
  } catch (const DatabaseError& e) {
    answer = Wire::Fault{call.id, e.userMessage()};
    outcome = QStringLiteral("fault: ") + e.logMessage();
  } catch (const std::exception& e) {
    answer = Wire::Fault{call.id, QStringLiteral("Falha interna no servidor de aplicação ao executar %1.").arg(call.method)};
    outcome = QStringLiteral("fault: internal failure: ") + QString::fromUtf8(e.what());
  }
  const qint64 elapsed = clock.elapsed();
  if (std::holds_alternative<Wire::Fault>(answer) && elapsed >= deadlineMs) {
    answer = Wire::Fault{call.id, QStringLiteral("O servidor de aplicação excedeu o tempo limite de %1 ms em %2.")
                                      .arg(deadlineMs)
                                      .arg(call.method)};
    outcome = QStringLiteral("fault: deadline of %1 ms exceeded (%2)").arg(deadlineMs).arg(outcome);
  }
  log(QStringLiteral("call %1.%2 %3 ms %4")
          .arg(moduleName_, call.method, QString::number(double(clock.nsecsElapsed()) / 1e6, 'f', 3), outcome));
  send(answer);
}

void ConnectionWorker::send(const Wire::Message& message) {
  QByteArray frame;
  try {
    frame = Wire::frame(message);
  } catch (const std::exception& e) {
    const quint64 id = std::holds_alternative<Wire::Reply>(message) ? std::get<Wire::Reply>(message).id : 0;
    log(QStringLiteral("cannot encode the answer: %1").arg(QString::fromUtf8(e.what())));
    frame = Wire::frame(Wire::Fault{id, QStringLiteral("O servidor de aplicação não conseguiu montar a resposta.")});
  }
  if (frame.size() - Frame::kHeaderBytes > context_.settings.maxFrameBytes) {
    const quint64 id = std::holds_alternative<Wire::Reply>(message) ? std::get<Wire::Reply>(message).id : 0;
    log(QStringLiteral("answer of %1 bytes exceeds the frame limit of %2").arg(frame.size()).arg(context_.settings.maxFrameBytes));
    frame = Wire::frame(Wire::Fault{id, QStringLiteral("A resposta (%1 bytes) excede o limite de %2 bytes do servidor de aplicação.")
                                            .arg(frame.size())
                                            .arg(context_.settings.maxFrameBytes)});
  }
  socket_->write(frame);
  // Sent now rather than on the event loop's next turn, which would add a round of polling.
  socket_->flush();
}

void ConnectionWorker::refuse(const QString& logReason, const QString& userMessage) {
  if (closing_) return;
  log(logReason + QStringLiteral("; closing"));
  send(Wire::Fault{0, userMessage});
  closing_ = true;
  readTimer_->stop();
  socket_->disconnectFromHost();
  // The close waits for the fault to be sent; a peer that reads nothing would hold it for good.
  if (socket_->state() != QAbstractSocket::UnconnectedState) QTimer::singleShot(readTimeoutMs_, socket_, &QTcpSocket::abort);
}
