/*
 * Reads the connection settings from a QSettings group and turns them into what the rest of the
 * code needs: an engine, a Qt driver name and a description fit for messages. The engine is
 * settled first, because an unknown one ends the reading with a DatabaseError and the default file
 * applies to SQLite alone.
 */
#include "DatabaseProfile.h"

#include "DatabaseError.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

// Takes product names and Qt driver names alike, ignoring case and outer blanks, so " QPSQL "
// gives PostgreSQL. On an unknown name *out keeps its value.
bool DatabaseProfile::parseEngine(const QString& text, Engine* out) {
  const QString t = text.trimmed().toLower();
  if (t == u"sqlite" || t == u"qsqlite") {
    *out = Engine::SQLite;
    return true;
  }
  if (t == u"firebird" || t == u"qibase" || t == u"interbase") {
    *out = Engine::Firebird;
    return true;
  }
  if (t == u"postgresql" || t == u"postgres" || t == u"qpsql") {
    *out = Engine::PostgreSQL;
    return true;
  }
  return false;
}

QString DatabaseProfile::engineName(Engine e) {
  switch (e) {
    case Engine::SQLite: return QStringLiteral("SQLite");
    case Engine::Firebird: return QStringLiteral("Firebird");
    case Engine::PostgreSQL: return QStringLiteral("PostgreSQL");
  }
  return {};
}

DatabaseProfile DatabaseProfile::fromSettings(QSettings& settings, const QString& group) {
  DatabaseProfile p;
  settings.beginGroup(group);
  const QString engineText = settings.value(QStringLiteral("Engine"), QStringLiteral("sqlite")).toString();
  if (!parseEngine(engineText, &p.engine)) {
    // The group is closed before throwing, or the caller's QSettings would stay inside it and
    // resolve later keys wrongly.
    settings.endGroup();
    throw DatabaseError(QStringLiteral("unknown database engine '%1' in setting [%2] Engine").arg(engineText, group),
                        QStringLiteral("Tipo de banco de dados desconhecido: \"%1\". Corrija a configuração [%2] Engine "
                                       "(sqlite, firebird ou postgresql).")
                            .arg(engineText, group));
  }
  p.file = settings.value(QStringLiteral("File")).toString();
  p.host = settings.value(QStringLiteral("Host")).toString();
  p.port = settings.value(QStringLiteral("Port"), 0).toInt();
  p.name = settings.value(QStringLiteral("Name")).toString();
  p.user = settings.value(QStringLiteral("User")).toString();
  p.password = settings.value(QStringLiteral("Password")).toString();
  p.createIfMissing = settings.value(QStringLiteral("Create"), false).toBool();
  const QString passwordEnv = settings.value(QStringLiteral("PasswordEnv")).toString();
  // A Password in the settings wins over the variable; an unset variable leaves the password
  // empty.
  if (p.password.isEmpty() && !passwordEnv.isEmpty()) p.password = qEnvironmentVariable(passwordEnv.toLocal8Bit().constData());
  settings.endGroup();
  // Only SQLite has a default file. Firebird without one is refused later, when the connection is
  // opened.
  if (p.engine == Engine::SQLite && p.file.isEmpty()) p.file = defaultSqliteFile();
  return p;
}

QString DatabaseProfile::qtDriver() const {
  switch (engine) {
    case Engine::SQLite: return QStringLiteral("QSQLITE");
    case Engine::Firebird: return QStringLiteral("QIBASE");
    case Engine::PostgreSQL: return QStringLiteral("QPSQL");
  }
  return {};
}

QString DatabaseProfile::describe() const {
  if (isEmbedded()) return QStringLiteral("%1 %2").arg(engineName(engine), file);
  const QString target = engine == Engine::PostgreSQL ? name : file;
  const QString account = user.isEmpty() ? QString() : user + QLatin1Char('@');
  // User ana on host srv gives "PostgreSQL ana@srv:5432/erp" with port 5432 and "PostgreSQL
  // ana@srv/erp" with port 0.
  const QString where = port > 0 ? QStringLiteral("%1%2:%3/%4").arg(account, host).arg(port).arg(target)
                                 : QStringLiteral("%1%2/%3").arg(account, host, target);
  return QStringLiteral("%1 %2").arg(engineName(engine), where);
}

QString DatabaseProfile::defaultSqliteFile() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return QDir(folder).filePath(QStringLiteral("producaogeral/empresa.sqlite"));
}
