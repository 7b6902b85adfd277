#pragma once

#include <QtGlobal>

#include <mutex>

// The memory all connections together may hold for frames they are still receiving. A
// connection reserves a frame's declared size when its header has come, before it takes the
// payload in, and gives it back when the frame is handled or the connection ends; a frame that
// does not fit is refused, so many peers each sending a large frame cannot take the server's
// memory between them. (Frames no larger than a connection's read buffer are not counted: each
// connection holds that much at most anyway.)
class FrameBudget {
 public:
  explicit FrameBudget(qsizetype totalBytes) : total_(totalBytes) {}

  bool reserve(qsizetype bytes);
  void release(qsizetype bytes);
  qsizetype inUse() const;
  qsizetype total() const { return total_; }

 private:
  const qsizetype total_;
  mutable std::mutex mutex_;
  qsizetype used_ = 0;
};
