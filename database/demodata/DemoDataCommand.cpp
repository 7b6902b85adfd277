/*
 * Turns the command line of erp-demodata into a request and then fills a database from it.
 * DemoDataCommand::parse starts from built-in defaults, lays the settings file over them and then
 * the separate options, so the most specific source wins; it opens no database itself.
 * DemoDataCommand::run sends a server profile straight to load(), while an embedded one is built
 * in a file beside its target and swapped in at the end. load() opens the connection, hands it to
 * DemoData::load with a progress report and, on a server, drops the tables again if it had to
 * create them and the loading failed.
 */
#include "DemoDataCommand.h"

#include "Database.h"
#include "DatabaseError.h"
#include "Schema.h"
#include "ToolCommandLine.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>
#include <algorithm>

#include <unistd.h>
#include <cstdio>

namespace {

// Reads a whole number of at least min. Text such as "12x" or a value too big for 64 bits fails,
// and *out then keeps its old value.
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
  // The terminal test looks at stderr, where the report goes, so redirecting only stdout keeps the
  // bar.
  explicit ProgressReport(bool quiet) : quiet_(quiet), terminal_(isatty(fileno(stderr)) != 0) {}
  void operator()(std::int64_t done, std::int64_t total) {
    // A total of zero would divide by zero below.
    if (quiet_ || total <= 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (terminal_) {
      // Twenty cells of five percent each: 450 of 1000 rows is 45 percent and gives 9 marks.
      const int filled = percent / 5;
      // The carriage return draws each bar over the previous one, so the line break has to wait
      // until the count is complete.
      std::fprintf(stderr, "\r[%-20s] %3d%%  %lld/%lld", std::string(static_cast<std::size_t>(filled), '#').c_str(), percent,
                   static_cast<long long>(done), static_cast<long long>(total));
      if (done >= total) std::fputc('\n', stderr);
    } else if (percent / 10 != lastTenth_) {
      // Tenths are compared, not percents: 41 to 49 all give 4 and print one line, and a jump from
      // 12 to 37 prints just the 37.
      lastTenth_ = percent / 10;
      std::fprintf(stderr, "%d%% (%lld rows)\n", percent, static_cast<long long>(done));
    }
    // The indexes are built over the loaded rows, which takes a while on the larger sizes.
    if (done >= total) std::fputs("rows written; building indexes and statistics\n", stderr);
  }

 private:
  bool quiet_;
  bool terminal_;
  // Below any real tenth, so the first call prints even at 0 percent.
  int lastTenth_ = -1;
};

void dropTables(QSqlDatabase& db) {
  QStringList tables = Schema::tableNames();
  // Backwards through the schema's list, so a table goes before those listed ahead of it, which
  // its foreign keys may need.
  std::reverse(tables.begin(), tables.end());
  // The match ignores case because servers fold unquoted names, PostgreSQL to lower case and
  // Firebird to upper case.
  for (const QString& t : tables)
    if (db.tables().contains(t, Qt::CaseInsensitive)) QSqlQuery(db).exec(QStringLiteral("DROP TABLE %1").arg(t));
}

void load(const DatabaseProfile& profile, const DemoDataRequest& request) {
  const QString connection = QStringLiteral("erp-demodata");
  ProgressReport progress(request.quiet);
  {
    // The handle lives in an inner block so that it is gone before the connection is closed by
    // name; Qt expects no QSqlDatabase copy to be in use when a connection is removed.
    QSqlDatabase db = Database::openWithoutSchema(profile, connection);
    // Embedded databases need no dropping here: run() gives them a new file and replaces the old
    // one as a whole.
    const bool replaceServerTables = request.replace && !profile.isEmbedded();
    if (replaceServerTables) dropTables(db);
    // Asked after the drop, so tables removed for --replace count as created by this run.
    const bool created = !Schema::exists(db);
    try {
      // std::ref keeps this one report in use; a std::function would otherwise hold its own copy
      // with its own last tenth.
      DemoData::load(db, request.seed, request.size, std::ref(progress));
    } catch (...) {
      // Tables that were there before the run stay. For an embedded database run() deletes the
      // whole unfinished file instead.
      if (created && !profile.isEmbedded()) dropTables(db);
      throw;
    }
  }
  Database::close(connection);
}

}  // namespace

namespace {

// The options in the order the help lists them; value names say what each one takes.
struct DemoDataOptions {
  // One object both registers the options and looks them up later, so an option's name is written
  // once. Those without a value name, replace and quiet, are plain switches.
  QCommandLineOption settings{QStringLiteral("settings"), QStringLiteral("Settings file whose [Database] group says where."),
                              QStringLiteral("file")};
  QCommandLineOption engine{QStringLiteral("engine"), QStringLiteral("sqlite, firebird or postgresql."),
                            QStringLiteral("engine")};
  QCommandLineOption file{QStringLiteral("file"), QStringLiteral("Database file (SQLite, Firebird)."), QStringLiteral("path")};
  QCommandLineOption host{QStringLiteral("host"), QStringLiteral("Database server (PostgreSQL; Firebird server mode)."),
                          QStringLiteral("host")};
  QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Database server port."), QStringLiteral("n")};
  QCommandLineOption name{QStringLiteral("name"), QStringLiteral("PostgreSQL database name."), QStringLiteral("database")};
  QCommandLineOption user{QStringLiteral("user"), QStringLiteral("Database user."), QStringLiteral("user")};
  QCommandLineOption passwordEnv{QStringLiteral("password-env"),
                                 QStringLiteral("Environment variable that holds the password (never the password itself)."),
                                 QStringLiteral("variable")};
  QCommandLineOption seed{QStringLiteral("seed"), QStringLiteral("Seed of the generator (default 1)."), QStringLiteral("n")};
  QCommandLineOption size{QStringLiteral("size"), QStringLiteral("tiny, demo (default), 1m or 10m."), QStringLiteral("size")};
  QCommandLineOption branches{QStringLiteral("branches"), QStringLiteral("Number of branches (1 to 9999)."), QStringLiteral("n")};
  QCommandLineOption products{QStringLiteral("products"), QStringLiteral("Number of products."), QStringLiteral("n")};
  QCommandLineOption orders{QStringLiteral("orders"), QStringLiteral("Number of production orders."), QStringLiteral("n")};
  QCommandLineOption consumptions{QStringLiteral("consumptions"), QStringLiteral("Number of consumption rows (0 or more)."),
                                  QStringLiteral("n")};
  QCommandLineOption replace{QStringLiteral("replace"), QStringLiteral("Overwrite an existing database.")};
  QCommandLineOption quiet{QStringLiteral("quiet"), QStringLiteral("No progress on standard error.")};

  void addTo(QCommandLineParser& parser) const {
    parser.addOptions({settings, engine, file, host, port, name, user, passwordEnv, seed, size, branches, products, orders,
                       consumptions, replace, quiet});
  }
};

QString describeRun() {
  return QStringLiteral(
      "Creates the company database filled with the demo company. The connection comes from the [Database]\n"
      "group of the settings file, then from the options. A file database is written under a temporary name\n"
      "and appears only when complete; an existing one is kept unless --replace is given.");
}

}  // namespace

std::optional<DemoDataRequest> DemoDataCommand::parse(const QStringList& arguments, int* exitCode) {
  const QString program = QStringLiteral("erp-demodata");
  QCommandLineParser parser;
  parser.setApplicationDescription(describeRun());
  ToolCommandLine::addStandardOptions(parser);
  const DemoDataOptions o;
  o.addTo(parser);
  // A value here means the run is already over, for instance after the help, and carries the exit
  // code to pass on.
  if (const std::optional<int> ended = ToolCommandLine::parse(parser, arguments, program,
                                                              QStringLiteral("Exit codes: 0 created; 1 the database could not be "
                                                                             "made; 2 bad command line.\n"))) {
    *exitCode = *ended;
    return std::nullopt;
  }
  // Reports a usage error, stores its exit code and yields the empty result, so each check below
  // can end with one return.
  const auto fail = [&](const QString& message) {
    *exitCode = ToolCommandLine::usageError(program, message);
    return std::nullopt;
  };

  DemoDataRequest r;
  // Replaces the default member values of Size with the named size that the help gives as the
  // default.
  r.size = *DemoData::namedSize(QStringLiteral("demo"));
  r.replace = parser.isSet(o.replace);
  r.quiet = parser.isSet(o.quiet);
  if (parser.isSet(o.settings)) {
    const QString path = parser.value(o.settings);
    QSettings settings(path, QSettings::IniFormat);
    // QSettings reports no error for a file that does not exist, so existence is tested
    // separately.
    if (settings.status() != QSettings::NoError || !QFileInfo::exists(path))
      return fail(QStringLiteral("cannot read settings file %1").arg(path));
    try {
      r.profile = DatabaseProfile::fromSettings(settings);
    } catch (const DatabaseError& e) {
      return fail(e.logText());
    }
  }
  // Remembered for the check further down, since the profile's engine field alone cannot tell a
  // chosen engine from a default one.
  const bool engineGiven = parser.isSet(o.engine);
  if (engineGiven && !DatabaseProfile::parseEngine(parser.value(o.engine), &r.profile.engine))
    return fail(QStringLiteral("unknown engine '%1' (sqlite, firebird or postgresql)").arg(parser.value(o.engine)));
  if (parser.isSet(o.file)) r.profile.file = parser.value(o.file);
  if (parser.isSet(o.host)) r.profile.host = parser.value(o.host);
  if (parser.isSet(o.port)) {
    std::int64_t port = 0;
    if (!parseCount(parser.value(o.port), 1, &port) || port > 65535)
      return fail(QStringLiteral("--port must be a number from 1 to 65535, not '%1'").arg(parser.value(o.port)));
    r.profile.port = static_cast<int>(port);
  }
  if (parser.isSet(o.name)) r.profile.name = parser.value(o.name);
  if (parser.isSet(o.user)) r.profile.user = parser.value(o.user);
  // Only the variable's name appears on the command line. An unset variable gives an empty
  // password, which also replaces one from the settings file.
  if (parser.isSet(o.passwordEnv))
    r.profile.password = qEnvironmentVariable(parser.value(o.passwordEnv).toLocal8Bit().constData());
  if (parser.isSet(o.seed)) {
    bool ok = false;
    r.seed = parser.value(o.seed).toULongLong(&ok);
    if (!ok) return fail(QStringLiteral("--seed must be a whole number, not '%1'").arg(parser.value(o.seed)));
  }
  if (parser.isSet(o.size)) {
    const auto size = DemoData::namedSize(parser.value(o.size));
    if (!size)
      return fail(
          QStringLiteral("unknown size '%1' (%2)").arg(parser.value(o.size), DemoData::sizeNames().join(QStringLiteral(", "))));
    // Set before the single counts are read, so "--size tiny --orders 500" changes the orders and
    // keeps the other tiny counts.
    r.size = *size;
  }
  for (const QCommandLineOption* count : {&o.branches, &o.products, &o.orders, &o.consumptions}) {
    if (!parser.isSet(*count)) continue;
    const QString option = QStringLiteral("--") + count->names().constFirst();
    const QString v = parser.value(*count);
    std::int64_t n = 0;
    // Zero consumption rows are allowed, while the other three counts start at 1. The pointer
    // comparison tells which option the loop is on.
    const std::int64_t min = count == &o.consumptions ? 0 : 1;
    if (!parseCount(v, min, &n) || (count == &o.branches && n > 9999))
      return fail(QStringLiteral("%1 must be a whole number of at least %2, not '%3'").arg(option).arg(min).arg(v));
    if (count == &o.branches) r.size.branches = static_cast<int>(n);
    // At least two products are generated, so "--products 1" is accepted and becomes 2.
    if (count == &o.products) r.size.products = std::max<std::int64_t>(n, 2);
    if (count == &o.orders) r.size.orders = n;
    if (count == &o.consumptions) r.size.consumptions = n;
  }
  // Without this check a bare command would go on with the default engine and no place to write
  // to.
  if (!engineGiven && r.profile.file.isEmpty() && r.profile.host.isEmpty())
    return fail(QStringLiteral("say where: --engine with --file, or --host and --name, or --settings"));
  if (r.profile.isEmbedded() && r.profile.file.isEmpty())
    return fail(QStringLiteral("--file is required for %1").arg(DatabaseProfile::engineName(r.profile.engine)));
  if (r.profile.engine == DatabaseProfile::Engine::PostgreSQL && (r.profile.host.isEmpty() || r.profile.name.isEmpty()))
    return fail(QStringLiteral("--host and --name are required for PostgreSQL"));
  *exitCode = 0;
  return r;
}

void DemoDataCommand::run(const DemoDataRequest& request) {
  if (!request.profile.isEmbedded()) {
    load(request.profile, request);
    return;
  }
  // The absolute path also fixes the folder of the temporary file, which keeps the final rename
  // within one directory.
  const QString target = QFileInfo(request.profile.file).absoluteFilePath();
  // Checked before any rows are generated, so a refusal costs no long run.
  if (QFileInfo::exists(target) && !request.replace)
    throw DatabaseError(QStringLiteral("%1 already exists (use --replace to overwrite it)").arg(target),
                        QStringLiteral("O arquivo %1 já existe.").arg(target));
  DatabaseProfile building = request.profile;
  building.file = target + QStringLiteral(".part");
  building.createIfMissing = true;
  // A leftover from an interrupted run may already hold rows, and DemoData::load refuses such
  // tables.
  QFile::remove(building.file);
  try {
    load(building, request);
  } catch (...) {
    // The target has not been touched yet, so after a failed load an existing database is still as
    // it was.
    QFile::remove(building.file);
    throw;
  }
  // QFile::rename does not overwrite, so the old file has to go first, and only now that its
  // successor is complete.
  if (QFileInfo::exists(target) && !QFile::remove(target))
    throw DatabaseError(QStringLiteral("cannot replace %1").arg(target),
                        QStringLiteral("Não foi possível substituir %1.").arg(target));
  if (!QFile::rename(building.file, target))
    throw DatabaseError(QStringLiteral("cannot rename %1 to %2").arg(building.file, target),
                        QStringLiteral("Não foi possível renomear %1 para %2.").arg(building.file, target));
}
