#pragma once

#include "WireMessage.h"

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

// A stand-in server on a thread of its own (the link under test blocks the test's thread), for
// answers no real server gives at will; bounded in time. It answers each message it reads with
// what `answer` makes of it, and closes the connection when that is nothing.
class ScriptedServer {
 public:
  using Answer = std::function<std::optional<Wire::Message>(const Wire::Message&)>;
  // How the answers go out: whole by default; or in pieces of pieceBytes with pauseMs between
  // them, so the client reads each answer over several reads; or, past the Welcome, cut after
  // cutAfterBytes of the answer, the connection closing there.
  struct Writing {
    qsizetype pieceBytes = 0;
    int pauseMs = 0;
    qsizetype cutAfterBytes = -1;
  };

  explicit ScriptedServer(Answer answer) : ScriptedServer(std::move(answer), Writing{}) {}
  ScriptedServer(Answer answer, Writing writing);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  quint16 port() const { return port_; }
  int served() const { return served_; }

 private:
  Answer answer_;
  Writing writing_;
  quint16 port_ = 0;
  std::atomic<bool> ready_{false}, stop_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};
