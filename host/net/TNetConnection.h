#pragma once

#include "Frame.h"
#include "TNetDispatch.h"
#include "WireMessage.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QTcpSocket;

// The socket link to the application server: one TCP connection that talks to one remote data
// module, named by ServerName. Every connect first runs BeforeConnect, which may set Host and
// Port, so an address changed in the host takes effect at the next connect. Reading AppServer on
// a link that is not connected (never, closed, or dropped by the server) connects it again.
// Everything is synchronous, for the user-interface thread: no call outlives its deadline.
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
  qsizetype MaxFrameBytes() const { return maxFrameBytes_; }
  void setMaxFrameBytes(qsizetype bytes) { maxFrameBytes_ = bytes; }

 private:
  friend class TNetDispatch;

  void open();
  void close();
  bool stillConnected();
  QString address() const;
  // Sends one message and waits for the answer to it, all within the deadline.
  Wire::Message exchange(const Wire::Message& request, quint64 id, const QString& what);
  Wire::Message receive(QDeadlineTimer deadline, const QString& what);
  [[noreturn]] void failLink(const QString& logText, const QString& userText);
  quint64 nextCallId() { return ++lastCallId_; }

  QString serverName_;
  QString host_ = QStringLiteral("127.0.0.1");
  int port_ = 0;
  bool throwException_ = false;
  std::optional<int> deadlineMs_;
  qsizetype maxFrameBytes_ = Frame::kDefaultMaxBytes;
  std::unique_ptr<QTcpSocket> socket_;
  std::unique_ptr<FrameReader> reader_;
  QString connectedAddress_;
  quint64 lastCallId_ = 0;
  TNetDispatch dispatch_;
};
