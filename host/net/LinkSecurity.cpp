/*
 * Builds the security settings of a link from the host settings: first the secret, from a file or
 * else from an environment variable, then the TLS switch and the extra certificates. A configured
 * source that cannot be read stops the connect with an ENetError, while a secret that is not
 * configured just stays empty.
 */
#include "LinkSecurity.h"

#include "ENetError.h"
#include "HostSettings.h"
#include "Secret.h"

#include <QFile>
#include <QLoggingCategory>

#include <mutex>

Q_DECLARE_LOGGING_CATEGORY(lcNetLink)

LinkSecurity LinkSecurity::fromHostSettings() {
  // Links connect from the user-interface thread in the host, but tests and benchmarks run many
  // of them on threads of their own, and the host's settings object is shared.
  static std::mutex settingsLock;
  // Held until the return, so all the values of one link are read under the same lock.
  std::lock_guard lock(settingsLock);
  LinkSecurity security;
  QSettings& s = HostSettings::settings();
  const QString secretFile = s.value(QStringLiteral("AppServer/SecretFile")).toString();
  QString error;
  // A configured file wins: the environment variable is then not looked at, not even when reading
  // the file fails.
  if (!secretFile.isEmpty()) {
    if (!Secret::readFile(secretFile, &security.secret, &error)) {
      // The detailed reason goes to the log only; the exception names the file and the setting to
      // look at.
      qCWarning(lcNetLink, "%s", qUtf8Printable(error));
      throw ENetError(
          QStringLiteral("cannot read the application server secret from %1 ([AppServer] SecretFile): it must exist, be "
                         "non-empty and readable by its owner only")
              .arg(secretFile),
          QStringLiteral("Não foi possível ler a credencial do servidor de aplicação no arquivo %1 "
                         "([AppServer] SecretFile): ele deve existir, não estar vazio e ser legível só pelo seu dono.")
              .arg(secretFile));
    }
  } else {
    const QString variable =
        s.value(QStringLiteral("AppServer/SecretEnv"), QString::fromLatin1(kDefaultSecretVariable)).toString();
    // An unset variable is no failure and leaves the secret empty. Only one that is set but cannot
    // be read as a secret throws.
    if (!variable.isEmpty() && qEnvironmentVariableIsSet(variable.toLocal8Bit().constData()) &&
        !Secret::readEnvironment(variable, &security.secret, &error)) {
      qCWarning(lcNetLink, "%s", qUtf8Printable(error));
      throw ENetError(
          QStringLiteral("the application server secret in the environment variable %1 ([AppServer] SecretEnv) is not valid")
              .arg(variable),
          QStringLiteral("A credencial do servidor de aplicação na variável de ambiente %1 ([AppServer] SecretEnv) não é válida.")
              .arg(variable));
    }
  }
  security.tls = s.value(QStringLiteral("AppServer/Tls"), false).toBool();
  const QString caFile = s.value(QStringLiteral("AppServer/TlsCaCertificate")).toString();
  // With TLS off the certificate setting is ignored, so a wrong path there does not stop a plain
  // link.
  if (security.tls && !caFile.isEmpty()) {
    QFile file(caFile);
    if (file.open(QIODevice::ReadOnly)) security.trustedCertificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    // One test covers both a file that does not open and one without a PEM certificate, as either
    // leaves the list empty.
    if (security.trustedCertificates.isEmpty())
      throw ENetError(
          QStringLiteral("cannot read the application server certificate %1 ([AppServer] TlsCaCertificate)").arg(caFile),
          QStringLiteral("O certificado do servidor de aplicação %1 ([AppServer] TlsCaCertificate) não pôde ser lido.")
              .arg(caFile));
  }
  return security;
}
