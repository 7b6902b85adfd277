#pragma once

#include "DatabaseProfile.h"

#include <QSettings>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// A read-only PostgreSQL standby of the company database, for the reads that may be a few
// seconds old (the reports and the ABC curve). The settings, in the same file as [Database]:
//   [Standby] Host, Port          where the standby listens (Port: [Database] Port, else 5432)
//   [Standby] Name, User, Password or PasswordEnv   only when they differ from [Database]'s
//   [Standby] MaxLagSeconds       how far its replay may be behind (30)
namespace Standby {

struct Settings {
  DatabaseProfile profile;
  int maxLagMs = 30000;
};

// Nothing when [Standby] Host is not set. Throws DatabaseError naming the setting that is wrong
// (the database is not PostgreSQL, a port or lag out of range).
std::optional<Settings> fromSettings(QSettings& settings, const DatabaseProfile& primary);

enum class State { Usable, Lagging, Down };

struct Health {
  State state = State::Down;
  QString detail;  // English, for the log: the lag, or why it does not answer
};

// How far the standby behind the connection is: nothing while it has replayed all it received,
// else the age of the last transaction it replayed. A promoted standby is never behind.
Health check(QSqlDatabase& standby, int maxLagMs);

}  // namespace Standby
