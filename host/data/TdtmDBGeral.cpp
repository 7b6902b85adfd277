/*
 * Keeps one named Qt connection and opens it on demand. database() calls tryOpen when nothing is
 * open; a failure is stored as log and user text, which database() then throws as EDatabaseError.
 */
#include "TdtmDBGeral.h"

#include "Database.h"
#include "EDatabaseError.h"
#include "HostSettings.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDtm, "erp.data.connection")

TdtmDBGeral& TdtmDBGeral::instance() {
  static TdtmDBGeral module;
  return module;
}

DatabaseProfile TdtmDBGeral::currentProfile() const {
  if (profileOverride_) return profile_;
  return DatabaseProfile::fromSettings(HostSettings::settings());
}

void TdtmDBGeral::setProfile(const DatabaseProfile& profile) {
  // Closing first makes the next database() call open with the new profile.
  close();
  profile_ = profile;
  profileOverride_ = true;
}

bool TdtmDBGeral::tryOpen() {
  close();
  try {
    profile_ = currentProfile();
    Database::open(profile_, QLatin1String(kConnectionName));
  } catch (const DatabaseError& e) {
    qCWarning(lcDtm, "%s", e.what());
    lastLogText_ = e.logText();
    lastError_ = e.userText();
    return false;
  }
  qCInfo(lcDtm, "opened %s", qUtf8Printable(profile_.describe()));
  lastError_.clear();
  lastLogText_.clear();
  // Raised before the signal, so slots of opened already see the new number.
  ++generation_;
  emit opened();
  return true;
}

QSqlDatabase TdtmDBGeral::database() {
  if (!isOpen() && !tryOpen()) throw EDatabaseError(lastLogText_, lastError_);
  // The false stops Qt from opening the connection by itself.
  return QSqlDatabase::database(QLatin1String(kConnectionName), false);
}

void TdtmDBGeral::close() {
  if (!QSqlDatabase::contains(QLatin1String(kConnectionName))) return;
  Database::close(QLatin1String(kConnectionName));
  emit closedConnection();
}

bool TdtmDBGeral::isOpen() const {
  return QSqlDatabase::contains(QLatin1String(kConnectionName)) &&
         QSqlDatabase::database(QLatin1String(kConnectionName), false).isOpen();
}

SqlDialect TdtmDBGeral::dialect() const {
  // Before an opening, profile_ may not match the settings, so they are read afresh unless a
  // profile was set explicitly.
  return Database::dialectOf(profileOverride_ || isOpen() ? profile_.engine : currentProfile().engine);
}
