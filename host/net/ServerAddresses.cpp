/*
 * Builds the list of servers to try from a default address and a text of further entries. Each
 * entry is parsed, compared with the addresses already taken and then added, or else noted as
 * rejected or duplicate, so one bad entry does not cost the others.
 */
#include "ServerAddresses.h"

#include <QRegularExpression>

namespace {
bool samePlace(const ServerAddress& a, const ServerAddress& b) {
  return a.port == b.port && a.host.compare(b.host, Qt::CaseInsensitive) == 0;
}

// host, host:port, [v6] or [v6]:port; false with the reason when the entry is none of them.
bool parseEntry(const QString& entry, int defaultPort, ServerAddress* address, QString* reason) {
  QString host = entry;
  QString port;
  if (entry.startsWith(u'[')) {
    const qsizetype close = entry.indexOf(u']');
    if (close < 0) {
      *reason = QStringLiteral("falta o \"]\" do endereço IPv6");
      return false;
    }
    // For "[::1]:7400" the bracket closes at index 4, so the host is "::1" and the rest ":7400".
    host = entry.mid(1, close - 1);
    const QString rest = entry.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(u':')) {
        *reason = QStringLiteral("depois do \"]\" só pode vir \":porta\"");
        return false;
      }
      port = rest.mid(1);
    }
  } else if (entry.count(u':') == 1) {
    host = entry.section(u':', 0, 0);
    port = entry.section(u':', 1);
  } else if (entry.count(u':') > 1) {
    *reason = QStringLiteral("um endereço IPv6 vai entre colchetes, como [::1]:7400");
    return false;
  }
  if (host.isEmpty()) {
    *reason = QStringLiteral("falta o nome do servidor");
    return false;
  }
  int number = defaultPort;
  // A port that was never assigned is a null string, and the entry then keeps the default port.
  if (!port.isNull()) {
    bool ok = false;
    number = port.toInt(&ok);
    if (!ok) {
      *reason = QStringLiteral("a porta não é um número");
      return false;
    }
  }
  // The check comes after both ways of getting a number, so a default port out of range is refused
  // here too.
  if (number <= 0 || number > 65535) {
    *reason = QStringLiteral("a porta %1 não é válida").arg(number);
    return false;
  }
  *address = ServerAddress{host, number};
  return true;
}
}  // namespace

QString ServerAddress::text() const {
  // A host with a colon gets its brackets back, so the text can be parsed again as an entry.
  return host.contains(u':') ? QStringLiteral("[%1]:%2").arg(host).arg(port) : QStringLiteral("%1:%2").arg(host).arg(port);
}

ServerAddresses ServerAddresses::from(const QString& defaultHost, int defaultPort, const QString& list) {
  ServerAddresses result;
  // The default address is always first and is taken as given, without the checks made on the
  // entries.
  result.addresses.push_back(ServerAddress{defaultHost, defaultPort});
  // Runs of separators count as one: "a, b;c" gives three entries.
  static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
  for (const QString& entry : list.split(separators, Qt::SkipEmptyParts)) {
    ServerAddress address;
    QString reason;
    if (!parseEntry(entry, defaultPort, &address, &reason)) {
      result.rejected.push_back(QStringLiteral("%1: %2").arg(entry, reason));
      continue;
    }
    // The default takes part in the comparison: with "erp" on port 7400 as default, the entry
    // "ERP:7400" is a duplicate.
    if (std::any_of(result.addresses.cbegin(), result.addresses.cend(),
                    [&](const ServerAddress& a) { return samePlace(a, address); })) {
      result.duplicates.push_back(entry);
      continue;
    }
    result.addresses.push_back(address);
  }
  return result;
}
