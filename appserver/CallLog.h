#pragma once

#include <QString>

// The server's log on stderr: one line per event, written whole by one writer thread within
// about 10 ms, so lines of concurrent connections never interleave and no worker waits for the
// file. Lines carry no argument values and never a secret.
//
// Whatever a peer chose (a method or module name) may reach a line, so every line is made safe
// here: control characters are escaped, and a line is cut at kMaxLineChars. The queue holds at
// most kMaxQueuedBytes: when the reader of stderr does not keep up, further lines are dropped and
// counted (the count is logged once there is room again), so a stalled reader neither blocks a
// call nor grows the server.
namespace CallLog {
constexpr qsizetype kMaxLineChars = 512;
constexpr qsizetype kMaxQueuedBytes = 1024 * 1024;

void write(const QString& line);

// The line as it would be written, without the time stamp.
QString escaped(const QString& line);

// Lines dropped so far because the queue was full.
quint64 droppedLines();

// Writes what is queued for at most waitMs, then gives up on the rest: the process may end
// however the reader of stderr behaves.
void flush(int waitMs);
}  // namespace CallLog
