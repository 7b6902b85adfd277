#pragma once

#include <QSqlDatabase>

// The connection the report queries read from. With [Standby] in the host settings (a
// PostgreSQL standby of [Database]) it is the standby's, while the standby answers and its replay
// is at most [Standby] MaxLagSeconds behind; otherwise, and whenever that is not so, the host's
// shared connection (dtmDBGeral). Each change between the two is logged once. A standby that does
// not answer is not asked again for kRetryDownMs, so a report never waits for it twice.
namespace ReportConnection {

constexpr int kRetryDownMs = 30000;
constexpr const char* kStandbyConnectionName = "dtmDBGeral.standby";

// Throws EDatabaseError when the host's own connection cannot be opened either.
QSqlDatabase database();

// Forgets the standby's connection and its state (the settings changed; the host closes).
void reset();

}  // namespace ReportConnection
