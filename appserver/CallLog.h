#pragma once

#include <QString>

// The server's log on stderr: one line per event, written whole, so lines of concurrent
// connections never interleave. Lines carry no argument values and never a password.
namespace CallLog {
void write(const QString& line);
}
