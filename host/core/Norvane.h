#pragma once

#include <QString>

// Host routines that tell a module where it runs: the processing branch and the application
// server's address, read from the host settings at every call.
namespace Norvane {
QString FiliProc();
QString WebURL();
int WebPort();
}  // namespace Norvane
