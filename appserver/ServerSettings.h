#pragma once

#include "DatabaseProfile.h"
#include "Frame.h"

#include <QHostAddress>
#include <QStringList>

// Where the ABC curve cuts its classes: A while the cumulative share of value before an item is
// below a, B while it is below a + b, C for the rest.
struct AbcThresholds {
  double a = 80.0;
  double b = 15.0;
};

// The application server's settings: an INI file ([Server], [Abc], [Database]) named by
// --settings or the environment variable ERP_APPSERVER_SETTINGS, then the command-line
// overrides --listen, --port, --db-engine and --db-file.
struct ServerSettings {
  static constexpr const char* kPathVariable = "ERP_APPSERVER_SETTINGS";

  QHostAddress listen = QHostAddress(QHostAddress::LocalHost);
  quint16 port = 7400;
  int deadlineMs = 10000;  // the longest one call may run on the server
  qsizetype maxFrameBytes = Frame::kDefaultMaxBytes;
  int maxConnections = 256;
  AbcThresholds abc;
  DatabaseProfile database;

  // Throws std::invalid_argument naming the setting or option that is wrong.
  static ServerSettings fromArguments(const QStringList& arguments);
  static ServerSettings fromFile(const QString& path);

  // Throws std::invalid_argument when a value is out of its range.
  void validate() const;
};
