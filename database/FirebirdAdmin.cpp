/*
 * Creates Firebird databases by feeding a CREATE DATABASE statement to the isql-fb program, and
 * chooses the configuration folder the embedded engine starts with. createDatabase builds the
 * statement from the profile, with each value passed through literal(), then runs the tool and
 * turns a failure into a DatabaseError with the password masked. useSharedEmbeddedMode works
 * through the FIREBIRD environment variable, which child processes inherit, so it has to run
 * before either the engine or the tool starts.
 */
#include "FirebirdAdmin.h"

#include "DatabaseError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>

namespace {

// CREATE DATABASE takes no parameters, so its values are written as SQL string literals;
// quotes are doubled and control characters refused, which leaves no way out of the literal.
QString literal(const QString& value, const char* what) {
  for (const QChar c : value)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
      throw DatabaseError(
          QStringLiteral("Firebird %1 contains a control character").arg(QLatin1String(what)),
          QStringLiteral("O valor de %1 do banco Firebird contém um caractere de controle.").arg(QLatin1String(what)));
  QString escaped = value;
  // The value O'Neil becomes 'O''Neil', which Firebird reads back as the original text.
  escaped.replace(QLatin1Char('\''), QStringLiteral("''"));
  return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

// A path from ERP_ISQL_FB is returned untested, so a wrong one shows up as a program that did not
// start. Without it, an empty result means the tool is not on PATH.
QString isqlProgram() {
  const QString configured = qEnvironmentVariable("ERP_ISQL_FB");
  if (!configured.isEmpty()) return configured;
  return QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
}

Q_LOGGING_CATEGORY(lcFirebird, "erp.data.firebird")

QString productFirebirdRoot() {
  const QString bin = QCoreApplication::applicationDirPath();
  if (bin.isEmpty()) return {};
  // The installed layout is tried before ../firebird, both relative to the program's folder. A
  // folder counts only if it holds firebird.conf.
  for (const QString& relative : {QStringLiteral(ERP_FIREBIRD_ROOT_INSTALLED), QStringLiteral("../firebird")}) {
    const QString root = QDir::cleanPath(bin + QLatin1Char('/') + relative);
    if (QFileInfo::exists(root + QStringLiteral("/firebird.conf"))) return root;
  }
  return {};
}

}  // namespace

QString FirebirdAdmin::useSharedEmbeddedMode() {
  static QMutex mutex;
  // Covers the test and the setting of FIREBIRD as one step, and the warned flag, when several
  // threads open connections at once.
  const QMutexLocker lock(&mutex);
  const QString configured = qEnvironmentVariable("FIREBIRD");
  // Also the way out for later calls, once the first has set the variable.
  if (!configured.isEmpty()) return configured;
  static bool warned = false;
  const QString root = productFirebirdRoot();
  if (root.isEmpty()) {
    if (!warned)
      qCWarning(lcFirebird) << "no Firebird root of the product beside" << QCoreApplication::applicationDirPath()
                            << "; the embedded engine keeps its own ServerMode and may lock the database to one process";
    warned = true;
    return {};
  }
  // The engine reads FIREBIRD when it first starts in this process; isql-fb started from here inherits it.
  qputenv("FIREBIRD", QFile::encodeName(root));
  return root;
}

// Host srv, port 3051 and file /d/e.fdb give srv/3051:/d/e.fdb; without a port it is srv:/d/e.fdb.
QString FirebirdAdmin::connectionTarget(const DatabaseProfile& profile) {
  if (profile.host.isEmpty()) return profile.file;
  if (profile.port > 0) return QStringLiteral("%1/%2:%3").arg(profile.host).arg(profile.port).arg(profile.file);
  return QStringLiteral("%1:%2").arg(profile.host, profile.file);
}

void FirebirdAdmin::createDatabase(const DatabaseProfile& profile) {
  const QString where = profile.describe();
  const QString program = isqlProgram();
  if (program.isEmpty())
    throw DatabaseError(QStringLiteral("cannot create %1: isql-fb not found (package firebird3.0-utils)").arg(where),
                        QStringLiteral("Não foi possível criar o banco de dados %1: o programa isql-fb não foi "
                                       "encontrado (pacote firebird3.0-utils).")
                            .arg(where));
  QString statement = QStringLiteral("CREATE DATABASE %1").arg(literal(connectionTarget(profile), "file"));
  if (!profile.user.isEmpty()) statement += QStringLiteral(" USER %1").arg(literal(profile.user, "user"));
  if (!profile.password.isEmpty()) statement += QStringLiteral(" PASSWORD %1").arg(literal(profile.password, "password"));
  statement += QStringLiteral(" DEFAULT CHARACTER SET UTF8;\n");

  QProcess isql;
  // Error output is merged in, so that the tool's complaint can become the reason in the
  // exception.
  isql.setProcessChannelMode(QProcess::MergedChannels);
  // -q drops the greeting; -b makes the tool stop at an error and report it in its exit code,
  // which is tested below.
  isql.start(program, {QStringLiteral("-q"), QStringLiteral("-b")});
  if (!isql.waitForStarted(10000))
    throw DatabaseError(
        QStringLiteral("cannot create %1: %2 did not start").arg(where, program),
        QStringLiteral("Não foi possível criar o banco de dados %1: o programa %2 não iniciou.").arg(where, program));
  isql.write(statement.toUtf8());
  // End of input is what tells isql-fb to finish, as the statement text has no QUIT. With the
  // channel left open the wait below would run its full 60 seconds.
  isql.closeWriteChannel();
  const bool finished = isql.waitForFinished(60000);
  QString output = QString::fromLocal8Bit(isql.readAll()).trimmed();
  // The tool may repeat the statement in its complaint, and that text goes to the log and the
  // user.
  if (!profile.password.isEmpty()) output.replace(profile.password, QStringLiteral("***"));
  if (!finished || isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0) {
    if (!finished) isql.kill();
    const QString reason = output.isEmpty() ? QStringLiteral("isql-fb exit code %1").arg(isql.exitCode()) : output;
    throw DatabaseError(QStringLiteral("cannot create %1: %2").arg(where, reason),
                        QStringLiteral("Não foi possível criar o banco de dados %1: %2").arg(where, reason));
  }
}
