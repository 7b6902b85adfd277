#pragma once

#include <QString>

// The server's log on stderr: one line per event, written whole by one writer thread within
// about 10 ms, so lines of concurrent connections never interleave and no worker waits for the
// file. Lines carry no argument values and never a password. Lines still queued are written when
// the process ends.
namespace CallLog {
void write(const QString& line);
}
