#pragma once

#include "DatabaseProfile.h"
#include "SqlDialect.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

// The host's shared database data module: one connection to the company database, opened from
// the [Database] group of the host settings, used by every query of the user-interface thread.
// A database that cannot be opened is reported by name (never with its password); the host
// goes on running, and the next use tries again.
class TdtmDBGeral : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kConnectionName = "dtmDBGeral.adcGeral";

  static TdtmDBGeral& instance();

  // The open connection, opening it first when needed. Throws EDatabaseError with the message
  // "Não foi possível abrir o banco de dados <database>: <reason>".
  QSqlDatabase database();
  // Opens (again) from the current settings; false with lastError() set on failure.
  bool tryOpen();
  void close();
  bool isOpen() const;

  // What the last failed opening said, for the user; empty after a success.
  const QString& lastError() const { return lastError_; }
  // The database in use (or last tried), described without its password.
  QString description() const { return profile_.describe(); }
  SqlDialect dialect() const;
  // Counts the openings: a statement prepared on an earlier connection is not used on a later one.
  quint64 generation() const { return generation_; }

  // Uses this profile instead of the settings' (the host's own tests and tools).
  void setProfile(const DatabaseProfile& profile);

 signals:
  void opened();
  void closedConnection();

 private:
  TdtmDBGeral() = default;
  DatabaseProfile currentProfile() const;

  bool profileOverride_ = false;
  DatabaseProfile profile_;
  QString lastError_;
  QString lastLogText_;  // the same failure in the log's words
  quint64 generation_ = 0;
};

// The shared data module, as the host's modules call it.
inline TdtmDBGeral& dtmDBGeral() { return TdtmDBGeral::instance(); }
