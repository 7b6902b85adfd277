/*
 * Fetches a secret from a file or an environment variable and compares two of them. Both sources
 * end in accept(), which strips one trailing carriage return, then refuses an empty or oversized
 * value, so *secret is written only on success and *error only on failure.
 */
#include "Secret.h"

#include <QFile>

#include <sys/stat.h>

namespace {
bool accept(QByteArray value, QByteArray* secret, QString* error, const QString& where) {
  if (value.endsWith('\r')) value.chop(1);
  if (value.isEmpty()) {
    *error = QStringLiteral("%1 holds no secret").arg(where);
    return false;
  }
  if (value.size() > Secret::kMaxBytes) {
    *error = QStringLiteral("%1 holds a secret of more than %2 bytes").arg(where).arg(Secret::kMaxBytes);
    return false;
  }
  *secret = std::move(value);
  return true;
}
}  // namespace

bool Secret::readFile(const QString& path, QByteArray* secret, QString* error) {
  struct stat status {};
  if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
    *error = QStringLiteral("secret file %1 does not exist").arg(path);
    return false;
  }
  // Any group or other permission bit refuses the file: 0640 fails, 0600 and 0400 pass.
  if (status.st_mode & (S_IRWXG | S_IRWXO)) {
    *error = QStringLiteral("secret file %1 may be read by others (mode %2); it must be 0600")
                 .arg(path)
                 .arg(status.st_mode & 0777, 4, 8, QChar(u'0'));
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("secret file %1 cannot be read: %2").arg(path, file.errorString());
    return false;
  }
  // Two bytes over the limit leave room for CR LF after a 1024-byte secret, while a 1025-byte one
  // still arrives too long and is refused.
  return accept(file.read(kMaxBytes + 2).split('\n').constFirst(), secret, error, QStringLiteral("secret file %1").arg(path));
}

bool Secret::readEnvironment(const QString& variable, QByteArray* secret, QString* error) {
  return accept(qgetenv(variable.toLocal8Bit().constData()), secret, error,
                QStringLiteral("environment variable %1").arg(variable));
}

bool Secret::equal(const QByteArray& a, const QByteArray& b) {
  // Every byte of the longer one is looked at whatever the others hold.
  const qsizetype n = std::max(a.size(), b.size());
  // Unequal lengths start at 1, since padding with zeros would match a secret ending in zero
  // bytes.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (qsizetype i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference |= x ^ y;
  }
  // Two empty values never match.
  return difference == 0 && n > 0;
}
