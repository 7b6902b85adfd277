#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The application servers a link may talk to, in the order it tries them: the address the host
// gives (Host and Port, the default) first, then those of the host setting [AppServer] Servers.
struct ServerAddress {
  QString host;
  int port = 0;
  // "host:port", or "[v6]:port" for an IPv6 address.
  QString text() const;
};

struct ServerAddresses {
  QList<ServerAddress> addresses;
  // Entries of the list left out, each with why, in Portuguese ("x:abc: a porta não é um número").
  QStringList rejected;
  // Entries left out because they repeat an earlier address.
  QStringList duplicates;

  // list: "host:port, host, [::1]:7400"; an entry without a port takes defaultPort. Hosts compare
  // case-insensitively.
  static ServerAddresses from(const QString& defaultHost, int defaultPort, const QString& list);
};
