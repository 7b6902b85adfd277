#include "DemoDataCommand.h"

#include "Database.h"
#include "DatabaseError.h"
#include "Schema.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>

#include <cstdio>
#include <unistd.h>

namespace {

bool parseCount(const QString& text, std::int64_t min, std::int64_t* out) {
  bool ok = false;
  const qlonglong v = text.toLongLong(&ok);
  if (!ok || v < min) return false;
  *out = v;
  return true;
}

// A bar on a terminal; a line every tenth elsewhere, so that logs stay readable.
class ProgressReport {
 public:
  explicit ProgressReport(bool quiet) : quiet_(quiet), terminal_(isatty(fileno(stderr)) != 0) {}
  void operator()(std::int64_t done, std::int64_t total) {
    if (quiet_ || total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (terminal_) {
      const int filled = percent / 5;
      std::fprintf(stderr, "\r[%-20s] %3d%%  %lld/%lld", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                   percent, static_cast<long long>(done), static_cast<long long>(total));
      if (done >= total) std::fputc('\n', stderr);
    } else if (percent / 10 != lastTenth_) {
      lastTenth_ = percent / 10;
      std::fprintf(stderr, "%d%% (%lld rows)\n", percent, static_cast<long long>(done));
    }
    // The indexes are built over the loaded rows, which takes a while on the larger sizes.
    if (done >= total) std::fputs("rows written; building indexes and statistics\n", stderr);
  }

 private:
  bool quiet_;
  bool terminal_;
  int lastTenth_ = -1;
};

void dropTables(QSqlDatabase& db) {
  QStringList tables = Schema::tableNames();
  std::reverse(tables.begin(), tables.end());
  for (const QString& t : tables)
    if (db.tables().contains(t, Qt::CaseInsensitive)) QSqlQuery(db).exec(QStringLiteral("DROP TABLE %1").arg(t));
}

void load(const DatabaseProfile& profile, const DemoDataRequest& request) {
  const QString connection = QStringLiteral("erp-demodata");
  ProgressReport progress(request.quiet);
  {
    QSqlDatabase db = Database::openWithoutSchema(profile, connection);
    const bool replaceServerTables = request.replace && !profile.isEmbedded();
    if (replaceServerTables) dropTables(db);
    const bool created = !Schema::exists(db);
    try {
      DemoData::load(db, request.seed, request.size, std::ref(progress));
    } catch (...) {
      if (created && !profile.isEmbedded()) dropTables(db);
      throw;
    }
  }
  Database::close(connection);
}

}  // namespace

QString DemoDataCommand::usage() {
  return QStringLiteral(
      "usage: erp-demodata [--settings FILE] [--engine sqlite|firebird|postgresql] [--file PATH]\n"
      "                    [--host HOST] [--port N] [--name DATABASE] [--user USER] [--password-env VARIABLE]\n"
      "                    [--seed N] [--size tiny|demo|1m|10m] [--branches N] [--products N] [--orders N]\n"
      "                    [--consumptions N] [--replace] [--quiet]\n"
      "Creates the company database filled with the demo company. The connection comes from the [Database]\n"
      "group of the settings file, then from the options. A file database is written under a temporary name\n"
      "and appears only when complete; an existing one is kept unless --replace is given.\n");
}

std::optional<DemoDataRequest> DemoDataCommand::parse(const QStringList& arguments, QString* error) {
  DemoDataRequest r;
  r.size = *DemoData::namedSize(QStringLiteral("demo"));
  bool engineGiven = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments.at(i);
    if (a == u"--replace") { r.replace = true; continue; }
    if (a == u"--quiet") { r.quiet = true; continue; }
    if (i + 1 >= arguments.size()) {
      *error = QStringLiteral("option %1 needs a value").arg(a);
      return std::nullopt;
    }
    const QString v = arguments.at(++i);
    if (a == u"--settings") {
      QSettings settings(v, QSettings::IniFormat);
      if (settings.status() != QSettings::NoError || !QFileInfo::exists(v)) {
        *error = QStringLiteral("cannot read settings file %1").arg(v);
        return std::nullopt;
      }
      try {
        r.profile = DatabaseProfile::fromSettings(settings);
      } catch (const DatabaseError& e) {
        *error = e.logMessage();
        return std::nullopt;
      }
    } else if (a == u"--engine") {
      if (!DatabaseProfile::parseEngine(v, &r.profile.engine)) {
        *error = QStringLiteral("unknown engine '%1' (sqlite, firebird or postgresql)").arg(v);
        return std::nullopt;
      }
      engineGiven = true;
    } else if (a == u"--file") {
      r.profile.file = v;
    } else if (a == u"--host") {
      r.profile.host = v;
    } else if (a == u"--port") {
      std::int64_t port = 0;
      if (!parseCount(v, 1, &port) || port > 65535) {
        *error = QStringLiteral("--port must be a number from 1 to 65535, not '%1'").arg(v);
        return std::nullopt;
      }
      r.profile.port = static_cast<int>(port);
    } else if (a == u"--name") {
      r.profile.name = v;
    } else if (a == u"--user") {
      r.profile.user = v;
    } else if (a == u"--password-env") {
      r.profile.password = qEnvironmentVariable(v.toLocal8Bit().constData());
    } else if (a == u"--seed") {
      bool ok = false;
      r.seed = v.toULongLong(&ok);
      if (!ok) {
        *error = QStringLiteral("--seed must be a whole number, not '%1'").arg(v);
        return std::nullopt;
      }
    } else if (a == u"--size") {
      const auto size = DemoData::namedSize(v);
      if (!size) {
        *error = QStringLiteral("unknown size '%1' (%2)").arg(v, DemoData::sizeNames().join(QStringLiteral(", ")));
        return std::nullopt;
      }
      r.size = *size;
    } else if (a == u"--branches" || a == u"--products" || a == u"--orders" || a == u"--consumptions") {
      std::int64_t n = 0;
      const std::int64_t min = a == u"--consumptions" ? 0 : 1;
      if (!parseCount(v, min, &n) || (a == u"--branches" && n > 9999)) {
        *error = QStringLiteral("%1 must be a whole number of at least %2, not '%3'").arg(a).arg(min).arg(v);
        return std::nullopt;
      }
      if (a == u"--branches") r.size.branches = static_cast<int>(n);
      if (a == u"--products") r.size.products = std::max<std::int64_t>(n, 2);
      if (a == u"--orders") r.size.orders = n;
      if (a == u"--consumptions") r.size.consumptions = n;
    } else {
      *error = QStringLiteral("unknown option %1").arg(a);
      return std::nullopt;
    }
  }
  if (!engineGiven && r.profile.file.isEmpty() && r.profile.host.isEmpty()) {
    *error = QStringLiteral("say where: --engine with --file, or --host and --name, or --settings");
    return std::nullopt;
  }
  if (r.profile.isEmbedded() && r.profile.file.isEmpty()) {
    *error = QStringLiteral("--file is required for %1").arg(DatabaseProfile::engineName(r.profile.engine));
    return std::nullopt;
  }
  if (r.profile.engine == DatabaseProfile::Engine::PostgreSQL && (r.profile.host.isEmpty() || r.profile.name.isEmpty())) {
    *error = QStringLiteral("--host and --name are required for PostgreSQL");
    return std::nullopt;
  }
  return r;
}

void DemoDataCommand::run(const DemoDataRequest& request) {
  if (!request.profile.isEmbedded()) {
    load(request.profile, request);
    return;
  }
  const QString target = QFileInfo(request.profile.file).absoluteFilePath();
  if (QFileInfo::exists(target) && !request.replace)
    throw DatabaseError(QStringLiteral("%1 already exists (use --replace to overwrite it)").arg(target),
                        QStringLiteral("O arquivo %1 já existe.").arg(target));
  DatabaseProfile building = request.profile;
  building.file = target + QStringLiteral(".part");
  building.createIfMissing = true;
  QFile::remove(building.file);
  try {
    load(building, request);
  } catch (...) {
    QFile::remove(building.file);
    throw;
  }
  if (QFileInfo::exists(target) && !QFile::remove(target))
    throw DatabaseError(QStringLiteral("cannot replace %1").arg(target), QStringLiteral("Não foi possível substituir %1.").arg(target));
  if (!QFile::rename(building.file, target))
    throw DatabaseError(QStringLiteral("cannot rename %1 to %2").arg(building.file, target),
                        QStringLiteral("Não foi possível renomear %1 para %2.").arg(building.file, target));
}
