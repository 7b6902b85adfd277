#pragma once

#include "AuthThrottle.h"
#include "ConnectionThreads.h"
#include "Frame.h"
#include "FrameBudget.h"
#include "ModuleRegistry.h"
#include "ServerSettings.h"
#include "SessionPool.h"
#include "WireMessage.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSslConfiguration>

#include <atomic>
#include <memory>

class QSslSocket;
class QTcpSocket;
class QTimer;

struct ServerContext {
  const ServerSettings& settings;
  const ModuleRegistry& registry;
  SessionPool& pool;
  FrameBudget& budget;
  AuthThrottle& throttle;
  // Set when the server speaks TLS.
  const QSslConfiguration* tls;
  // Where connections are served and parked.
  ConnectionThreads* threads;
};

// What the listener sees of a connection served on another thread, to choose which one makes
// room when the server is full.
struct ConnectionState {
  enum Phase { Introducing, Idle, Busy };
  std::atomic<int> phase{Introducing};
  std::atomic<qint64> sinceMs{0};  // when the phase began (QDateTime ms)
  std::atomic<bool> evicted{false};
  std::atomic<bool> bytesSeen{false};  // the peer has sent something
  std::atomic<int> place{0};           // of ConnectionThreads: the thread serving it, or parked
};

// Serves one client connection on one of the server's connection threads, which serve many
// connections each: the TLS and Hello handshake, then its calls one after the other, each answered
// before the next is read. A short call runs at once on the session of the thread; any other is
// handed to the shared sessions and answered when it comes back, the thread serving its other
// connections meanwhile. A connection idle for kParkAfterMs moves to the parking thread, and back
// to the connection thread serving the fewest when its next bytes come. A protocol violation
// closes this connection only.
class ConnectionWorker : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kReadBufferBytes = 256 * 1024;
  // The longest frame before the Hello has been accepted: a Hello is a few hundred bytes.
  static constexpr qsizetype kMaxHelloFrameBytes = 4096;
  // The longest the server waits for the rest of a frame once its first byte has come: never
  // shorter than this, else the call deadline.
  static constexpr int kMinFrameWaitMs = 10000;
  // How long an introduced connection is idle (no call, nothing read or unsent) before it is
  // parked: a client at work calls more often than this, one that has stopped stays parked.
  static constexpr int kParkAfterMs = 500;

  ConnectionWorker(qintptr descriptor, quint64 number, const ServerContext& context, std::shared_ptr<ConnectionState> state);
  ~ConnectionWorker() override;

  // All run on the worker's thread.
  void start();
  void stop();
  // Closes the connection to make room for another: a connection that never introduced itself,
  // or one that has been idle longest (its client connects again at its next call).
  void evict();

 signals:
  void finished();

 private:
  void readAvailable();
  void park();
  void unpark();
  void resumeIdleTimeout();
  bool reserveForPendingFrame();
  void releaseReservation();
  void watchIncompleteFrame(bool framesCompleted);
  void handle(const QByteArray& payload);
  void handleHello(const Wire::Hello& hello);
  void welcome(const Wire::Hello& hello);
  void handleCall(Wire::Call& call);
  void answered(SessionPool::Outcome outcome);
  void finishCall(const SessionPool::Outcome& outcome);
  void send(const Wire::Message& message);
  // Bytes of answers given to the socket and not yet taken by the kernel, TLS records included.
  qint64 unsentBytes() const;
  void refuse(const QString& logReason, const QString& userMessage);
  void enter(ConnectionState::Phase phase);
  void log(const QString& text) const;

  qintptr descriptor_;
  quint64 number_;
  ServerContext context_;
  std::shared_ptr<ConnectionState> state_;
  QString peer_;
  QString logPrefix_;  // "conn=N peer=ADDRESS:PORT ", before every line of the connection
  QString peerAddress_;
  QTcpSocket* socket_ = nullptr;
  // Runs until the handshake has come, and later while a frame has begun but not ended.
  QTimer* readTimer_ = nullptr;
  QTimer* idleTimer_ = nullptr;
  QTimer* parkTimer_ = nullptr;
  bool parked_ = false;
  // An answer is still partly unsent; its last byte out resumes the reading.
  bool sendBacklog_ = false;
  QSslSocket* tls_ = nullptr;  // socket_ itself when the connection speaks TLS
  // The session of the short calls of the thread serving the connection; null while parked and
  // when every call takes a shared one.
  SessionPool::Session* callSession_ = nullptr;
  int frameWaitMs_ = 0;
  FrameReader reader_;
  qsizetype reserved_ = 0;  // of the frame budget, for the frame being received
  bool closing_ = false;
  bool authenticating_ = false;  // a refused Hello waits out its delay
  QString moduleName_;
  // The call handed to the shared sessions, until its answer comes; nothing more is read meanwhile.
  SessionPool::Ticket pending_;
  QTimer* callTimer_ = nullptr;  // its deadline
  QElapsedTimer callClock_;
  QString callMethod_;
};
