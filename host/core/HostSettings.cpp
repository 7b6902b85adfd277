/*
 * Resolves where the settings file lies, opens it on first use and answers typed lookups from it.
 * Each getter goes through value, which asks the file first and the table of defaults second. The
 * path, the defaults and the QSettings object are shared by the whole process under one lock.
 */
#include "HostSettings.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

#include <mutex>

namespace {
// The settings are read on whichever thread needs them (a link connecting from a worker thread):
// the one QSettings object is made, read and replaced under this lock.
std::recursive_mutex& guard() {
  // Recursive because the calls nest: value locks, then settings, then path on the first opening,
  // all on the same thread.
  static std::recursive_mutex m;
  return m;
}
QString& explicitPath() {
  static QString p;
  return p;
}
QHash<QString, QVariant>& defaults() {
  static QHash<QString, QVariant> d{
      {QStringLiteral("Host/ProcessingBranch"), QStringLiteral("0001")},
      {QStringLiteral("AppServer/Host"), QStringLiteral("127.0.0.1")},
      {QStringLiteral("AppServer/Port"), 7400},
      {QStringLiteral("AppServer/DeadlineMs"), 10000},
  };
  return d;
}
}  // namespace

std::unique_ptr<QSettings>& HostSettings::instance() {
  static std::unique_ptr<QSettings> s;
  return s;
}

// Dropping the object makes the next read open the new file. References obtained from settings()
// before this call must not be used afterwards.
void HostSettings::setPath(const QString& path) {
  std::lock_guard lock(guard());
  explicitPath() = path;
  instance().reset();
}

QString HostSettings::path() {
  std::lock_guard lock(guard());
  // An empty explicit path counts as unset, so setPath with an empty text returns to the
  // environment variable or the configuration folder.
  if (!explicitPath().isEmpty()) return explicitPath();
  const QString fromEnv = qEnvironmentVariable(kPathVariable);
  if (!fromEnv.isEmpty()) return fromEnv;
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return QDir(folder).filePath(QStringLiteral("producaogeral/host.ini"));
}

QSettings& HostSettings::settings() {
  std::lock_guard lock(guard());
  auto& s = instance();
  // The path is resolved only here, so a later change of the environment variable has no effect
  // until setPath drops the object.
  if (!s) s = std::make_unique<QSettings>(path(), QSettings::IniFormat);
  return *s;
}

void HostSettings::setDefault(const QString& key, const QVariant& value) {
  std::lock_guard lock(guard());
  defaults().insert(key, value);
}

QVariant HostSettings::value(const QString& key) {
  std::lock_guard lock(guard());
  // A key in neither place gives an invalid QVariant, which the getters turn into an empty text or
  // 0.
  return settings().value(key, defaults().value(key));
}

QString HostSettings::reportsFolder() { return value(QStringLiteral("Reports/Folder")).toString(); }
QString HostSettings::processingBranch() { return value(QStringLiteral("Host/ProcessingBranch")).toString(); }
QString HostSettings::appServerHost() { return value(QStringLiteral("AppServer/Host")).toString(); }
int HostSettings::appServerPort() { return value(QStringLiteral("AppServer/Port")).toInt(); }
int HostSettings::appServerDeadlineMs() { return value(QStringLiteral("AppServer/DeadlineMs")).toInt(); }
QString HostSettings::appServerServers() {
  // Unquoted commas make an INI value a list.
  const QVariant v = value(QStringLiteral("AppServer/Servers"));
  // For example, a:1,b:2 is read as two entries and joined back into "a:1,b:2".
  return v.metaType().id() == QMetaType::QStringList ? v.toStringList().join(u',') : v.toString();
}
