/*
 * Picks the connection for report queries: the standby when one is set up and passes its check,
 * otherwise the host's own database. The choice is made anew on each call of database(), over a
 * standby connection that is kept open. One static record holds the last state logged and the
 * pause after a failure; it has no lock, so calls belong on one thread.
 */
#include "ReportConnection.h"

#include "Database.h"
#include "DatabaseError.h"
#include "HostSettings.h"
#include "Standby.h"
#include "TdtmDBGeral.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcReportStandby, "erp.report.standby")

namespace {
struct StandbyUse {
  std::optional<Standby::State> last;  // what was logged last
  QDeadlineTimer retryDown{QDeadlineTimer::Forever};
  bool waitingAfterDown = false;
};

StandbyUse& use() {
  static StandbyUse u;
  return u;
}

// Logs only a change of state, so a run of queries does not repeat the same line, even if the
// detail differs.
void note(Standby::State state, const QString& where, const QString& detail) {
  StandbyUse& u = use();
  if (u.last == state) return;
  u.last = state;
  switch (state) {
    case Standby::State::Usable:
      qCInfo(lcReportStandby, "report queries read from the standby %s (%s)", qUtf8Printable(where), qUtf8Printable(detail));
      break;
    case Standby::State::Lagging:
      qCWarning(lcReportStandby, "standby %s skipped, report queries read from the database: %s", qUtf8Printable(where),
                qUtf8Printable(detail));
      break;
    case Standby::State::Down:
      qCWarning(lcReportStandby, "standby %s skipped, report queries read from the database: it does not answer (%s)",
                qUtf8Printable(where), qUtf8Printable(detail));
      break;
  }
}

void closeStandby() { Database::close(QLatin1String(ReportConnection::kStandbyConnectionName)); }

// The standby's open connection when it may serve now.
std::optional<QSqlDatabase> usableStandby() {
  std::optional<Standby::Settings> standby;
  try {
    standby = Standby::fromSettings(HostSettings::settings(), DatabaseProfile::fromSettings(HostSettings::settings()));
  } catch (const DatabaseError& e) {
    qCWarning(lcReportStandby, "%s; report queries read from the database", e.what());
    return std::nullopt;
  }
  if (!standby) return std::nullopt;
  StandbyUse& u = use();
  // During the pause the standby is not tried at all, so reports do not wait on it again and
  // again.
  if (u.waitingAfterDown && !u.retryDown.hasExpired()) return std::nullopt;
  u.waitingAfterDown = false;
  const QString where = standby->profile.describe();
  const QString name = QLatin1String(ReportConnection::kStandbyConnectionName);
  try {
    // The false keeps Qt from opening the connection by itself; a closed one is opened below.
    QSqlDatabase db = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false) : QSqlDatabase();
    // Changed settings for host or port also lead to a new connection.
    if (!db.isOpen() || db.port() != standby->profile.port || db.hostName() != standby->profile.host) {
      closeStandby();
      db = Database::open(standby->profile, name);
      // Closed with the host's own connection, when the host closes the company.
      static const bool followsHost = [] {
        // The static makes this connect run once; otherwise each reopening would add another
        // handler.
        QObject::connect(&dtmDBGeral(), &TdtmDBGeral::closedConnection, [] { ReportConnection::reset(); });
        return true;
      }();
      Q_UNUSED(followsHost);
    }
    const Standby::Health health = Standby::check(db, standby->maxLagMs);
    note(health.state, where, health.detail);
    // A lagging standby stays open and starts no pause, so the next call checks it again.
    if (health.state == Standby::State::Usable) return db;
    if (health.state == Standby::State::Down) {
      // A connection that failed its check is opened afresh next time.
      db = QSqlDatabase();
      // The local handle is let go first, since Qt warns when a connection is removed while still
      // in use.
      closeStandby();
      u.waitingAfterDown = true;
      u.retryDown.setRemainingTime(ReportConnection::kRetryDownMs);
    }
  } catch (const DatabaseError& e) {
    closeStandby();
    note(Standby::State::Down, where, e.logText());
    u.waitingAfterDown = true;
    u.retryDown.setRemainingTime(ReportConnection::kRetryDownMs);
  }
  return std::nullopt;
}
}  // namespace

QSqlDatabase ReportConnection::database() {
  if (std::optional<QSqlDatabase> standby = usableStandby()) return *standby;
  return dtmDBGeral().database();
}

// Forgets the pause too, so the next query tries the standby at once and logs its state afresh.
void ReportConnection::reset() {
  closeStandby();
  use() = StandbyUse{};
}
