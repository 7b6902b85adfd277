/*
 * Finds an application server, greets it and runs remote calls over one blocking socket. A connect
 * builds the server list, tries the addresses in turn within one deadline, and keeps the first
 * whose Welcome has the right protocol version. A call passes from the dispatch through
 * callWithFailover and exchange to receive, which turns socket bytes into one message. The socket
 * and its frame reader are created and dropped together, and activeHost_ and activePort_ name the
 * server being tried or in use. Link failures close the socket before they throw; a request that
 * cannot be encoded or is too large leaves it open.
 */
#include "TNetConnection.h"

#include "ENetError.h"
#include "HostSettings.h"
#include "LinkSecurity.h"

#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>

#include <sys/socket.h>

Q_LOGGING_CATEGORY(lcNetLink, "erp.net")

using namespace Qt::StringLiterals;

namespace {
// The server went away in the middle of an exchange, or turned the link away so that another
// server may serve it: a read-only call may run again on the next server.
class LinkDropped : public ENetError {
 public:
  using ENetError::ENetError;
};

// Gives the short cause that lists and messages show. The deadline appears in the timeout text
// alone, and errors without a phrase here fall back on Qt's own text.
QString socketReason(const QTcpSocket& socket, int deadlineMs) {
  switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("conexão recusada");
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("endereço não encontrado");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("sem resposta em %1 ms").arg(deadlineMs);
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("a conexão foi encerrada pelo servidor");
    case QAbstractSocket::NetworkError: return QStringLiteral("falha de rede");
    case QAbstractSocket::SocketAccessError: return QStringLiteral("acesso negado ao endereço");
    default: return QStringLiteral("falha de comunicação (%1)").arg(socket.errorString());
  }
}
}  // namespace

// The dispatch stores no more than a reference to the link, so it may be built while the link
// itself is still under construction.
TNetConnection::TNetConnection(QObject* parent) : QObject(parent), dispatch_(*this) {}

TNetConnection::~TNetConnection() { close(); }

// A value given to setDeadlineMs wins whatever it is; the host setting counts only when positive,
// otherwise the limit is 10000 ms.
int TNetConnection::DeadlineMs() const {
  if (deadlineMs_) return *deadlineMs_;
  const int fromHost = HostSettings::appServerDeadlineMs();
  return fromHost > 0 ? fromHost : 10000;
}

// Host and port are chosen by the same test, so the pair never mixes two servers. While no server
// is chosen the text shows Host and Port, which lets early failures name an address too.
QString TNetConnection::address() const {
  return ServerAddress{activeHost_.isEmpty() ? host_ : activeHost_, activeHost_.isEmpty() ? port_ : activePort_}.text();
}

// A list set on the link replaces the host setting even when it is empty.
QString TNetConnection::Servers() const { return servers_ ? *servers_ : HostSettings::appServerServers(); }

// Reports the state the socket last noticed. A close by the server may still be unseen here, which
// is why calls ask stillConnected instead.
bool TNetConnection::Connected() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void TNetConnection::setConnected(bool connected) {
  if (!connected) {
    close();
    return;
  }
  // A live link is kept as it is, so BeforeConnect does not run again.
  if (stillConnected()) return;
  if (throwException_) {
    open();
    return;
  }
  // Without ThrowException a failed connect leaves the link closed: the screen opens all the
  // same, and the next call connects again and reports the failure where it is needed.
  try {
    open();
  } catch (const ENetError&) {
    qCWarning(lcNetLink, "connect to %s failed; the next call tries again", qUtf8Printable(address()));
  }
}

// A failed connect throws from here whatever ThrowException says; that flag softens only
// setConnected.
TNetDispatch& TNetConnection::AppServer() {
  if (!stillConnected()) open();
  return dispatch_;
}

// Tells whether the next call can use the present socket. On false the link is closed, so the
// caller has only to open it.
bool TNetConnection::stillConnected() {
  if (!Connected()) return false;
  // A plain link with nothing buffered: a peek at the socket that waits for nothing tells as
  // much as a look through the socket's machinery, at a fraction of its cost per call. Anything
  // else (bytes waiting, a close, TLS, whose records may come unasked) takes the full look.
  if (!qobject_cast<QSslSocket*>(socket_.get()) && socket_->bytesAvailable() == 0 &&
      socket_->state() == QAbstractSocket::ConnectedState) {
    // The peek leaves the byte in the system's buffer for Qt to read. Only "would block" proves an
    // open, silent link; a result of 0 (the server closed), a byte or another error goes on to the
    // full look.
    char byte = 0;
    const ssize_t n = ::recv(static_cast<int>(socket_->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  }
  // Without an event loop the socket learns of a close by the server only when it looks: a
  // zero wait lets it see a pending close, or bytes nobody asked for (a server that refused the
  // connection after the handshake says why before it closes).
  socket_->waitForReadyRead(0);
  // Between calls no answer is due, so waiting bytes end the link as a close does; left in place,
  // they would be read as the answer to the next call.
  if (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0) return true;
  close();
  return false;
}

// Drops the socket without waiting for unsent data, and the reader with it, so half a frame cannot
// run into the next connection. Calling it on a closed link does nothing. activeHost_ stays, so
// address() can still name the server afterwards.
void TNetConnection::close() {
  if (!socket_) return;
  socket_->abort();
  socket_.reset();
  reader_.reset();
}

// Callers build both texts from the socket and address() first, as the socket is gone by the time
// the exception leaves.
void TNetConnection::failLink(const QString& logText, const QString& userText) {
  close();
  throw ENetError(logText, userText);
}

// Differs from failLink only in the type thrown: callWithFailover catches LinkDropped to try
// another server, while handlers of ENetError still catch both.
void TNetConnection::failDropped(const QString& logText, const QString& userText) {
  close();
  throw LinkDropped(logText, userText);
}

// The clock starts before BeforeConnect runs, so time spent in that hook is taken from the
// connect.
void TNetConnection::open() { open(QDeadlineTimer(DeadlineMs()), 0); }

// Throws when no server accepts the link. callWithFailover passes what is left of its call's
// deadline and the server after the failed one; a plain connect starts at index 0.
void TNetConnection::open(QDeadlineTimer deadline, qsizetype firstIndex) {
  close();
  if (BeforeConnect) BeforeConnect(this);
  // Cleared after the hook, so address() now shows the Host and Port it may have just set.
  // ServerName and the server list are read after it for the same reason.
  activeHost_.clear();
  if (serverName_.isEmpty())
    throw ENetError(
        QStringLiteral("the link to the application server %1 names no module (ServerName)").arg(address()),
        QStringLiteral("A conexão com o servidor de aplicação %1 não tem o nome do módulo (ServerName).").arg(address()));
  const QString servers = Servers();
  const ServerAddresses list = ServerAddresses::from(host_, port_, servers);
  // Each connect parses the list again, but its warnings are logged only when the text differs
  // from the last one, so reconnecting does not flood the log.
  if (servers != lastWarnedServers_) {
    lastWarnedServers_ = servers;
    for (const QString& entry : list.duplicates)
      qCWarning(lcNetLink, "[AppServer] Servers names %s again; it is tried once", qUtf8Printable(entry));
    for (const QString& entry : list.rejected)
      qCWarning(lcNetLink, "[AppServer] Servers entry left out: %s", qUtf8Printable(entry));
  }
  addresses_ = list.addresses;
  const qsizetype count = addresses_.size();
  // With rejected entries even a single address takes the path below, whose message also lists
  // what was left out.
  if (count == 1 && list.rejected.isEmpty()) {
    // One server: its own failure is the message, as it has always been.
    addressIndex_ = 0;
    activeHost_ = host_;
    activePort_ = port_;
    // Checked before the cast to 16 bits in openOne, which would turn port 65537 into port 1.
    if (port_ <= 0 || port_ > 65535) {
      activeHost_.clear();
      throw ENetError(QStringLiteral("port %1 of the application server %2 is not valid").arg(port_).arg(host_),
                      QStringLiteral("A porta %1 do servidor de aplicação %2 não é válida.").arg(port_).arg(host_));
    }
    openOne(deadline, DeadlineMs());
    return;
  }
  QStringList failures;
  for (qsizetype tried = 0; tried < count; ++tried) {
    // The modulo wraps the order and keeps a start index from an earlier, longer list in range:
    // with three servers and firstIndex 2, the order is 2, 0, 1.
    const qsizetype index = (firstIndex + tried) % count;
    const ServerAddress& server = addresses_[index];
    // The remaining servers are still recorded, so the final message accounts for each address.
    if (deadline.hasExpired()) {
      failures.push_back(QStringLiteral("%1: não tentado, o tempo de %2 ms acabou").arg(server.text()).arg(DeadlineMs()));
      continue;
    }
    if (server.port <= 0 || server.port > 65535) {
      failures.push_back(QStringLiteral("%1: a porta não é válida").arg(server.text()));
      continue;
    }
    // A server that swallows the connect must leave time for the others: each gets its share of
    // what is left, the last all of it.
    const qint64 left = std::max<qint64>(deadline.remainingTime(), 1);
    // With 9000 ms left and three servers the first gets 3000 ms. If it refuses at once, the
    // second gets about 4500 ms, because unused time is shared out again.
    const int budgetMs = static_cast<int>(left / (count - tried));
    activeHost_ = server.host;
    activePort_ = server.port;
    try {
      openOne(tried + 1 == count ? deadline : QDeadlineTimer(budgetMs), tried + 1 == count ? static_cast<int>(left) : budgetMs);
      // Recorded only after the greeting succeeded, since callWithFailover counts from this index
      // to find the next server.
      addressIndex_ = index;
      if (tried > 0)
        qCWarning(lcNetLink, "connected to %s after %lld other server(s) failed: %s", qUtf8Printable(server.text()),
                  qlonglong(tried), qUtf8Printable(failures.join(QStringLiteral("; "))));
      return;
    } catch (const ENetError& e) {
      // A server that refuses the greeting is passed over like one that cannot be reached. The
      // short reason is preferred because the full user text would repeat the address already put
      // in front.
      failures.push_back(QStringLiteral("%1: %2").arg(server.text(), lastReason_.isEmpty() ? e.userText() : lastReason_));
    }
  }
  // Without this, address() would go on naming the last server tried instead of Host and Port.
  activeHost_.clear();
  for (const QString& entry : list.rejected) failures.push_back(entry);
  qCWarning(lcNetLink, "no application server answered: %s", qUtf8Printable(failures.join(QStringLiteral("; "))));
  throw ENetError(QStringLiteral("no application server answered: %1").arg(failures.join(QStringLiteral("; "))),
                  QStringLiteral("Nenhum servidor de aplicação atendeu. %1. Verifique se os servidores estão em execução e a "
                                 "configuração [AppServer] Host, Port e Servers.")
                      .arg(failures.join(QStringLiteral("; "))));
}

// Connects to activeHost_ and activePort_, which the caller must have set. The deadline covers the
// connect, the TLS handshake and the greeting together; budgetMs only supplies the figure for the
// messages.
void TNetConnection::openOne(QDeadlineTimer deadline, int budgetMs) {
  lastReason_.clear();
  const LinkSecurity security = LinkSecurity::fromHostSettings();
  // The frame limit is fixed here for incoming data, so a change through setMaxFrameBytes reaches
  // the reader at the next connect, while exchange applies it to requests at once.
  reader_ = std::make_unique<FrameReader>(maxFrameBytes_);
  if (security.tls) {
    auto tls = std::make_unique<QSslSocket>();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // These certificates are added to the default authorities and do not replace them.
    if (!security.trustedCertificates.isEmpty()) configuration.addCaCertificates(security.trustedCertificates);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    tls->setSslConfiguration(configuration);
    tls->connectToHostEncrypted(activeHost_, static_cast<quint16>(activePort_));
    // socket_ is typed as a plain QTcpSocket, so this reference keeps the TLS calls within reach
    // after the move; the object itself stays where it is.
    QSslSocket& link = *tls;
    socket_ = std::move(tls);
    if (!link.waitForEncrypted(static_cast<int>(deadline.remainingTime()))) {
      // Certificate errors are told apart from a server that does not answer. They leave
      // lastReason_ empty, so a list of servers shows the full text.
      const QList<QSslError> errors = link.sslHandshakeErrors();
      if (!errors.isEmpty())
        failLink(QStringLiteral("the application server %1 presented no trusted certificate: %2")
                     .arg(address(), errors.constFirst().errorString()),
                 QStringLiteral("O servidor de aplicação %1 não apresentou um certificado confiável: %2.")
                     .arg(address(), errors.constFirst().errorString()));
      lastReason_ = socketReason(link, budgetMs);
      failLink(QStringLiteral("application server %1 does not answer: %2").arg(address(), link.errorString()),
               QStringLiteral("Servidor de aplicação %1 não responde: %2.").arg(address(), lastReason_));
    }
  } else {
    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(activeHost_, static_cast<quint16>(activePort_));
    if (!socket_->waitForConnected(static_cast<int>(deadline.remainingTime()))) {
      const QString reason = socketReason(*socket_, budgetMs);
      lastReason_ = reason;
      // Where the client looks for the server is a setting; say which one, for the person who must change it.
      failLink(QStringLiteral("application server %1 does not answer: %2").arg(address(), socket_->errorString()),
               QStringLiteral("Servidor de aplicação %1 não responde: %2. Verifique se o servidor está em execução e a "
                              "configuração [AppServer] Host e Port.")
                   .arg(address(), reason));
    }
  }
  // Turns off the delay that gathers small packets, so a short request does not wait for earlier
  // data to be acknowledged.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  socket_->write(Wire::frame(Wire::Hello{Wire::kProtocolVersion, serverName_, security.secret}));
  const Wire::Message answer = receive(deadline, QStringLiteral("a identificação da conexão"), budgetMs);
  // The server's own message goes to the user unchanged, and lastReason_ stays empty so that a
  // server list shows it too.
  if (const auto* fault = std::get_if<Wire::Fault>(&answer))
    failLink(QStringLiteral("the application server %1 refused the link").arg(address()), fault->message);
  if (!std::holds_alternative<Wire::Welcome>(answer))
    failLink(QStringLiteral("the application server %1 answered the greeting with an unexpected message").arg(address()),
             QStringLiteral("O servidor de aplicação %1 respondeu à identificação com uma mensagem inesperada.").arg(address()));
  // The versions must be equal; a newer server is turned down like an older one. The reason is
  // worded without an address, so it fits both a list entry and the single message below.
  if (const quint64 version = std::get<Wire::Welcome>(answer).version; version != Wire::kProtocolVersion) {
    lastReason_ =
        QStringLiteral("fala a versão %1 do protocolo, e este cliente a versão %2").arg(version).arg(Wire::kProtocolVersion);
    failLink(QStringLiteral("the application server %1 speaks protocol version %2, this client version %3")
                 .arg(address())
                 .arg(version)
                 .arg(Wire::kProtocolVersion),
             QStringLiteral("O servidor de aplicação %1 %2.").arg(address(), lastReason_));
  }
}

// Returns the next whole message or throws with the link closed. Each round looks for a complete
// frame before it checks for a close or the deadline, so an answer already read is delivered even
// if the server has gone or time has just run out.
Wire::Message TNetConnection::receive(QDeadlineTimer deadline, const QString& what, int budgetMs) {
  const int deadlineMs = budgetMs;
  for (;;) {
    if (std::optional<QByteArray> payload = reader_->next()) {
      QString error;
      std::optional<Wire::Message> message = Wire::decode(*payload, &error);
      if (!message)
        failLink(QStringLiteral("the application server %1 sent an invalid answer: %2").arg(address(), error),
                 QStringLiteral("O servidor de aplicação %1 enviou uma resposta inválida: %2").arg(address(), error));
      return std::move(*message);
    }
    if (reader_->failed())
      failLink(QStringLiteral("the application server %1 sent an invalid answer: %2").arg(address(), reader_->error()),
               QStringLiteral("O servidor de aplicação %1 enviou uma resposta inválida: %2").arg(address(), reader_->error()));
    // The link counts as lost only once its last bytes are drained. A frame cut off by the close
    // ends here, as a drop that may allow a rerun.
    if (socket_->state() != QAbstractSocket::ConnectedState && socket_->bytesAvailable() == 0)
      failDropped(QStringLiteral("the link to the application server %1 closed during %2").arg(address(), what),
                  QStringLiteral("A conexão com o servidor de aplicação %1 foi encerrada durante %2.").arg(address(), what));
    // A timeout is not a LinkDropped: the deadline is used up, so no other server could be asked.
    if (deadline.hasExpired())
      failLink(QStringLiteral("application server %1 does not answer: %2 without an answer in %3 ms")
                   .arg(address(), what)
                   .arg(deadlineMs),
               QStringLiteral("Servidor de aplicação %1 não responde: %2 sem resposta em %3 ms.")
                   .arg(address(), what)
                   .arg(deadlineMs));
    // Waking on part of a frame is normal; the loop then waits again for the time still left. Qt
    // takes a negative wait as no limit, hence the floor of zero.
    socket_->waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
    // Bytes that arrived before a close still count: the server says why before it closes.
    reader_->feed(socket_->readAll());
  }
}

// Returns a Reply or a Fault that carries the given id; anything else throws. The link must be
// open, as the socket is used unchecked.
Wire::Message TNetConnection::exchange(const Wire::Message& request, quint64 id, const QString& what, QDeadlineTimer deadline) {
  QByteArray frame;
  // Encoding and the size check come before the first byte is written, so a request that fails
  // them leaves the link in step for the next call.
  try {
    frame = Wire::frame(request);
  } catch (const std::invalid_argument& e) {
    throw ENetError(QStringLiteral("the call of %1 cannot be encoded: %2").arg(what, QString::fromUtf8(e.what())),
                    QStringLiteral("A chamada de %1 não pode ser enviada: %2").arg(what, QString::fromUtf8(e.what())));
  }
  // The limit applies to the payload, so the frame header is not counted.
  if (frame.size() - Frame::kHeaderBytes > maxFrameBytes_)
    throw ENetError(
        QStringLiteral("the call of %1 (%2 bytes) exceeds the limit of %3 bytes").arg(what).arg(frame.size()).arg(maxFrameBytes_),
        QStringLiteral("A chamada de %1 (%2 bytes) excede o limite de %3 bytes.")
            .arg(what)
            .arg(frame.size())
            .arg(maxFrameBytes_));
  socket_->write(frame);
  socket_->flush();
  Wire::Message answer = receive(deadline, what, DeadlineMs());
  // Any other kind of message gets the highest id, which the call counter does not reach in
  // practice, so it fails the comparison below.
  const quint64 answerId = std::holds_alternative<Wire::Reply>(answer)   ? std::get<Wire::Reply>(answer).id
                           : std::holds_alternative<Wire::Fault>(answer) ? std::get<Wire::Fault>(answer).id
                                                                         : ~quint64(0);
  // A fault without a call id is the server closing the connection, with its reason.
  if (answerId == 0 && std::holds_alternative<Wire::Fault>(answer)) {
    // Call ids start at 1, so 0 cannot belong to a call. A refusal reason means another server may
    // take the work and raises LinkDropped; without one the failure is final.
    const Wire::Fault& fault = std::get<Wire::Fault>(answer);
    const QString logText = QStringLiteral("the application server %1 ended the link during %2").arg(address(), what);
    if (fault.refusal != Wire::Refusal::None) failDropped(logText, fault.message);
    failLink(logText, fault.message);
  }
  // An answer to something else means the two sides are out of step, so the link is closed rather
  // than read further.
  if (answerId != id)
    failLink(QStringLiteral("the application server %1 answered %2 with a message that is not the expected answer")
                 .arg(address(), what),
             QStringLiteral("O servidor de aplicação %1 respondeu a %2 com uma mensagem que não é a resposta esperada.")
                 .arg(address(), what));
  return answer;
}

// Runs a call at most twice: the second exchange stands outside the try, so its failure goes
// straight to the caller.
Wire::Message TNetConnection::callWithFailover(Wire::Call request, QDeadlineTimer deadline) {
  const QString method = request.method;
  // A method missing from ReadOnlyMethods is not repeated, because the lost server may already
  // have carried it out.
  const bool mayRetry = addresses_.size() > 1 && readOnlyMethods_.contains(method, Qt::CaseInsensitive);
  QString why;
  // Taken now, because open changes the address that the log lines below must name as the old one.
  const QString from = address();
  try {
    Wire::Message answer = exchange(request, request.id, method, deadline);
    const auto* fault = std::get_if<Wire::Fault>(&answer);
    // Ordinary faults go back as answers. So does a refusal when the call may not be repeated or
    // its time is up.
    if (!mayRetry || !fault || fault->refusal == Wire::Refusal::None || deadline.hasExpired()) return answer;
    why = QStringLiteral("turned %1 away (%2)")
              .arg(method, fault->refusal == Wire::Refusal::ShuttingDown ? u"shutting down"_s : u"full"_s);
    close();
  } catch (const LinkDropped&) {
    if (!mayRetry || deadline.hasExpired()) throw;
    why = QStringLiteral("closed the connection during %1").arg(method);
  }
  // The failed server comes last in the new round: after index 1 of three, the order is 2, 0, 1.
  const qsizetype next = (addressIndex_ + 1) % addresses_.size();
  qCWarning(lcNetLink, "application server %s %s; running it once more on the next server, %lld ms left", qUtf8Printable(from),
            qUtf8Printable(why), qlonglong(deadline.remainingTime()));
  open(deadline, next);
  qCWarning(lcNetLink, "%s switched from %s to %s", qUtf8Printable(method), qUtf8Printable(from), qUtf8Printable(address()));
  // A fresh id ties the answer to this second run.
  request.id = nextCallId();
  return exchange(request, request.id, method, deadline);
}

OleVariant TNetDispatch::call(const QString& method, const QList<NetArg>& arguments) {
  TNetConnection& link = link_;
  // A reconnect here has a deadline of its own; the call's deadline starts only when the request
  // is sent off below.
  if (!link.stillConnected()) link.open();
  Wire::Call request;
  request.id = link.nextCallId();
  request.method = method;
  for (const NetArg& a : arguments) request.arguments.push_back({a.sent(), a.byRef()});
  Wire::Message answer = link.callWithFailover(std::move(request), QDeadlineTimer(link.DeadlineMs()));
  // The fault belongs to this call alone, so the link stays open, and the by-reference variables
  // keep their values.
  if (auto* fault = std::get_if<Wire::Fault>(&answer)) {
    if (link.ThrowException())
      throw ENetError(QStringLiteral("the application server answered %1 with a fault").arg(method), fault->message);
    return OleVariant::error(fault->message);
  }
  Wire::Reply& reply = std::get<Wire::Reply>(answer);
  // Checked in full before any variable changes, so a bad reply leaves every one as it was.
  for (const auto& out : reply.byRef) {
    // Indexes count from 0 and the messages from 1: index 2 is reported as argument 3. The range
    // test comes first, so the list is never read past its end.
    if (out.index >= static_cast<quint64>(arguments.size()) || !arguments[static_cast<qsizetype>(out.index)].byRef())
      link.failLink(QStringLiteral("the application server returned argument %1 of %2, which was not passed by reference")
                        .arg(out.index + 1)
                        .arg(method),
                    QStringLiteral("O servidor de aplicação devolveu o argumento %1 de %2, que não foi passado por referência.")
                        .arg(out.index + 1)
                        .arg(method));
    const NetArg& target = arguments[static_cast<qsizetype>(out.index)];
    if (target.textRef() && !out.value.isText())
      link.failLink(QStringLiteral("the application server returned %1 in argument %2 of %3, which is a text")
                        .arg(out.value.typeName())
                        .arg(out.index + 1)
                        .arg(method),
                    QStringLiteral("O servidor de aplicação devolveu %1 no argumento %2 de %3, que é um texto.")
                        .arg(out.value.typeName())
                        .arg(out.index + 1)
                        .arg(method));
  }
  // Each entry has passed the checks above, so a target without a text variable is sure to have a
  // variant one.
  for (const auto& out : reply.byRef) {
    const NetArg& target = arguments[static_cast<qsizetype>(out.index)];
    if (target.textRef())
      *target.textRef() = out.value.toText();
    else
      *target.variantRef() = out.value;
  }
  return std::move(reply.result);
}
