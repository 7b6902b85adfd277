/*
 * Reads the [Standby] settings into a connection profile and measures whether an open standby is
 * fresh enough to read from. fromSettings starts from the primary's profile and overrides it key
 * by key, and bad values leave through wrong, which throws. check runs one query on a connection
 * its caller opened and turns the answer into a state and a log text.
 */
#include "Standby.h"

#include "DatabaseError.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {
[[noreturn]] void wrong(const QString& setting, const QString& log, const QString& user) {
  throw DatabaseError(QStringLiteral("setting [Standby] %1: %2").arg(setting, log),
                      QStringLiteral("%1 Corrija a configuração [Standby] %2.").arg(user, setting));
}

// The fallback applies only to an absent key; a key that is present but empty fails the conversion
// and throws.
int number(QSettings& s, const QString& key, int fallback, const QString& setting) {
  const QVariant v = s.value(key);
  if (!v.isValid()) return fallback;
  bool ok = false;
  const int n = v.toString().trimmed().toInt(&ok);
  if (!ok)
    wrong(setting, QStringLiteral("\"%1\" is not a whole number").arg(v.toString()),
          QStringLiteral("O valor \"%1\" não é um número inteiro.").arg(v.toString()));
  return n;
}

// The second column is the lag in milliseconds. A NULL receive position makes the comparison NULL,
// so the CASE goes on to the age of the last replayed transaction, and COALESCE gives 0 when there
// is no such transaction.
const char* const kLagQuery =
    "SELECT pg_is_in_recovery(), "
    "CASE WHEN NOT pg_is_in_recovery() OR pg_last_wal_receive_lsn() = pg_last_wal_replay_lsn() THEN 0 "
    "ELSE COALESCE(EXTRACT(EPOCH FROM clock_timestamp() - pg_last_xact_replay_timestamp()) * 1000, 0) END";
}  // namespace

std::optional<Standby::Settings> Standby::fromSettings(QSettings& s, const DatabaseProfile& primary) {
  if (!s.contains(QStringLiteral("Standby/Host"))) return std::nullopt;
  Settings standby;
  DatabaseProfile& p = standby.profile;
  p = primary;
  // Set after the copy, which would otherwise bring over the primary's value.
  p.createIfMissing = false;
  p.host = s.value(QStringLiteral("Standby/Host")).toString().trimmed();
  if (p.host.isEmpty())
    wrong(QStringLiteral("Host"), QStringLiteral("empty"), QStringLiteral("O endereço do servidor de réplica está vazio."));
  if (primary.engine != DatabaseProfile::Engine::PostgreSQL)
    wrong(QStringLiteral("Host"),
          QStringLiteral("a standby needs [Database] Engine=postgresql, not %1").arg(DatabaseProfile::engineName(primary.engine)),
          QStringLiteral("Uma réplica de leitura só existe para o banco de dados PostgreSQL."));
  p.port = number(s, QStringLiteral("Standby/Port"), primary.port > 0 ? primary.port : 5432, QStringLiteral("Port"));
  if (p.port < 1 || p.port > 65535)
    wrong(QStringLiteral("Port"), QStringLiteral("%1 is not a port").arg(p.port),
          QStringLiteral("A porta %1 não é válida.").arg(p.port));
  // The presence of a key decides, not its content: an empty Name still replaces the primary's.
  // Password wins over PasswordEnv, and with neither the primary's password stays.
  if (s.contains(QStringLiteral("Standby/Name"))) p.name = s.value(QStringLiteral("Standby/Name")).toString();
  if (s.contains(QStringLiteral("Standby/User"))) p.user = s.value(QStringLiteral("Standby/User")).toString();
  if (s.contains(QStringLiteral("Standby/Password")))
    p.password = s.value(QStringLiteral("Standby/Password")).toString();
  else if (s.contains(QStringLiteral("Standby/PasswordEnv")))
    p.password = qEnvironmentVariable(s.value(QStringLiteral("Standby/PasswordEnv")).toString().toLocal8Bit().constData());
  const int seconds = number(s, QStringLiteral("Standby/MaxLagSeconds"), 30, QStringLiteral("MaxLagSeconds"));
  if (seconds < 0 || seconds > 86400)
    wrong(QStringLiteral("MaxLagSeconds"), QStringLiteral("%1 is not between 0 and 86400").arg(seconds),
          QStringLiteral("O atraso máximo de %1 s não está entre 0 e 86400.").arg(seconds));
  // The range check above keeps this within an int: 86400 s gives 86400000 ms.
  standby.maxLagMs = seconds * 1000;
  return standby;
}

Standby::Health Standby::check(QSqlDatabase& standby, int maxLagMs) {
  QSqlQuery q(standby);
  if (!q.exec(QString::fromLatin1(kLagQuery)) || !q.next()) return {State::Down, q.lastError().text()};
  // Tested before the lag, since a promoted server has no replay to compare.
  if (!q.value(0).toBool()) return {State::Usable, QStringLiteral("promoted, not in recovery")};
  const double lagMs = q.value(1).toDouble();
  const QString detail =
      QStringLiteral("replay %1 s behind, at most %2 s allowed").arg(lagMs / 1000.0, 0, 'f', 1).arg(maxLagMs / 1000.0);
  return {lagMs <= maxLagMs ? State::Usable : State::Lagging, detail};
}
