#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>

// How the link proves itself to the application server and checks the server, from the host
// settings:
//   [AppServer] SecretFile  a file holding the installation's secret (mode 0600), or
//   [AppServer] SecretEnv   the environment variable that holds it (default ERP_APPSERVER_SECRET;
//                           unset or empty there means no secret);
//   [AppServer] Tls         true: the link speaks TLS and checks the server's certificate and name,
//   [AppServer] TlsCaCertificate  against this certificate (PEM) besides the system's authorities.
// Read afresh at every connect, as the address is. Failures throw ENetError in Portuguese.
struct LinkSecurity {
  static constexpr const char* kDefaultSecretVariable = "ERP_APPSERVER_SECRET";

  QByteArray secret;  // empty: the Hello carries none
  bool tls = false;
  QList<QSslCertificate> trustedCertificates;

  static LinkSecurity fromHostSettings();
};
