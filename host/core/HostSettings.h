#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>

// The host's settings: one INI file read by the host library (reports folder, processing branch,
// application server address, database profile). Its path comes from setPath (the shell's
// --settings option), else from the environment variable ERP_HOST_SETTINGS, else the user's
// configuration folder.
class HostSettings {
 public:
  static constexpr const char* kPathVariable = "ERP_HOST_SETTINGS";

  static void setPath(const QString& path);
  static QString path();
  static QSettings& settings();

  // Values a key falls back to when the file does not hold it (the shell registers the
  // reports folder of its installation here).
  static void setDefault(const QString& key, const QVariant& value);
  static QVariant value(const QString& key);

  static QString reportsFolder();
  static QString processingBranch();
  static QString appServerHost();
  static int appServerPort();
  static int appServerDeadlineMs();
  // [AppServer] Servers: further application servers, "host:port" or "host", separated by commas.
  static QString appServerServers();

 private:
  static std::unique_ptr<QSettings>& instance();
};
