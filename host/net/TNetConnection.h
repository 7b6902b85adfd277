#pragma once

#include "Frame.h"
#include "ServerAddresses.h"
#include "TNetDispatch.h"
#include "WireMessage.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The socket link to the application server: one TCP connection that talks to one remote data
// module, named by ServerName. Every connect first runs BeforeConnect, which may set Host and
// Port, so an address changed in the host takes effect at the next connect. Reading AppServer on
// a link that is not connected (never, closed, or dropped by the server) connects it again.
// Everything is synchronous, for the user-interface thread: no call outlives its deadline.
//
// Several servers: the host setting [AppServer] Servers may name more servers after Host and
// Port. A connect goes to the first of them that answers the Hello. A call of ReadOnlyMethods
// that loses its server mid-call, or that the server turns away (shutting down, full), runs once
// more on the next server, within the same deadline; the log names the switch.
class TNetConnection : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString ServerName READ ServerName WRITE setServerName)
  Q_PROPERTY(QString Host READ Host WRITE setHost)
  Q_PROPERTY(int Port READ Port WRITE setPort)
  Q_PROPERTY(bool Connected READ Connected WRITE setConnected)
  Q_PROPERTY(bool ThrowException READ ThrowException WRITE setThrowException)

 public:
  explicit TNetConnection(QObject* parent = nullptr);
  ~TNetConnection() override;

  // Runs on every connect, before Host and Port are read; the argument is the link.
  std::function<void(QObject* sender)> BeforeConnect;

  QString ServerName() const { return serverName_; }
  void setServerName(const QString& name) { serverName_ = name; }
  QString Host() const { return host_; }
  void setHost(const QString& host) { host_ = host; }
  int Port() const { return port_; }
  void setPort(int port) { port_ = port; }
  // True when an error reply of the server should be thrown by the call instead of returned, and
  // a failed connect through Connected := true thrown instead of left for the next call.
  bool ThrowException() const { return throwException_; }
  void setThrowException(bool enabled) { throwException_ = enabled; }

  bool Connected() const;
  // true connects (throws ENetError when the server cannot be reached or refuses the
  // ServerName); false closes the connection.
  void setConnected(bool connected);

  // The dispatch interface; connects first when the link is not connected.
  TNetDispatch& AppServer();

  // The longest a connect or a call may take: the host setting [AppServer] DeadlineMs unless set.
  int DeadlineMs() const;
  void setDeadlineMs(int ms) { deadlineMs_ = ms; }
  // The methods that only read, which another server may run again after a failure mid-call.
  QStringList ReadOnlyMethods() const { return readOnlyMethods_; }
  void setReadOnlyMethods(const QStringList& methods) { readOnlyMethods_ = methods; }
  // The further servers, as [AppServer] Servers writes them; the host setting unless set.
  QString Servers() const;
  void setServers(const QString& servers) { servers_ = servers; }
  // The server of the open connection ("host:port"); empty when not connected.
  QString ConnectedAddress() const { return Connected() ? address() : QString(); }
  qsizetype MaxFrameBytes() const { return maxFrameBytes_; }
  void setMaxFrameBytes(qsizetype bytes) { maxFrameBytes_ = bytes; }

 private:
  friend class TNetDispatch;

  void open();
  // Tries the servers from the one at firstIndex on, in turn, until one answers the Hello.
  void open(QDeadlineTimer deadline, qsizetype firstIndex);
  // One server; throws ENetError when it cannot be reached or refuses the Hello.
  void openOne(QDeadlineTimer deadline, int budgetMs);
  void close();
  bool stillConnected();
  QString address() const;
  // Sends the call and waits for its answer within the deadline; a read-only call that loses its
  // server or is turned away runs once more on the next server.
  Wire::Message callWithFailover(Wire::Call request, QDeadlineTimer deadline);
  // Sends one message and waits for the answer to it, all within the deadline.
  Wire::Message exchange(const Wire::Message& request, quint64 id, const QString& what, QDeadlineTimer deadline);
  Wire::Message receive(QDeadlineTimer deadline, const QString& what, int budgetMs);
  [[noreturn]] void failLink(const QString& logText, const QString& userText);
  // As failLink, for a server that went away or turned the link away: another server may serve.
  [[noreturn]] void failDropped(const QString& logText, const QString& userText);
  quint64 nextCallId() { return ++lastCallId_; }

  QString serverName_;
  QString host_ = QStringLiteral("127.0.0.1");
  int port_ = 0;
  bool throwException_ = false;
  std::optional<int> deadlineMs_;
  std::optional<QString> servers_;
  QStringList readOnlyMethods_;
  // The servers of the last connect, and the one in use.
  QList<ServerAddress> addresses_;
  qsizetype addressIndex_ = 0;
  QString activeHost_;
  int activePort_ = 0;
  QString lastWarnedServers_;
  QString lastReason_;  // why the last openOne could not connect, in short, for a list of servers
  qsizetype maxFrameBytes_ = Frame::kDefaultMaxBytes;
  std::unique_ptr<QTcpSocket> socket_;
  std::unique_ptr<FrameReader> reader_;
  quint64 lastCallId_ = 0;
  TNetDispatch dispatch_;
};
