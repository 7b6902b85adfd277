// The consumption report to PDF at 10,000 and 100,000 rows, against LibreOffice converting the
// same rows from CSV to PDF in the same run. Each side runs as a process of its own, so its wall
// time includes starting up and its peak memory is its own (wait4's ru_maxrss).
//
//   report_pdf_bench [--rows 10000,100000] [--repeat 3] [--workdir DIR]
//   report_pdf_bench --render pdf|csv DATABASE OUTPUT [TITLE]   (one run of a report, used by the
//   above and by scripts/scaling-table.sh; every filter open; TITLE defaults to the report below;
//   DATABASE is an SQLite file, or pg:NAME for a database on the cluster named by ERP_TEST_PG_*)

#include "Database.h"
#include "DemoData.h"
#include "ReportDefinition.h"
#include "ReportEngine.h"
#include "ReportParams.h"
#include "TestDatabases.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <vector>

// The program plays two roles. As a parent it runs orchestrate, which prepares a database for each
// row count, has a child write the CSV that LibreOffice will read, and then times both converters
// in turn through spawnAndWait, reducing each series with median to one table row. As a child,
// started from the same executable with --render, it runs render once and exits. The roles share
// no memory: arguments, files in the work directory and the exit code carry everything between
// them.
extern char** environ;

namespace {

const QString kReport = QStringLiteral("Consumo x Perda na Produção");

int render(const QString& format, const QString& database, const QString& output, const QString& title) {
  const QString postgres = QStringLiteral("pg:");
  // With the prefix, "pg:bench" becomes the PostgreSQL database name "bench"; any other text is
  // taken whole as the path of an SQLite file.
  const DatabaseProfile profile =
      database.startsWith(postgres)
          ? TestDatabases::madeBefore(DatabaseProfile::Engine::PostgreSQL, database.mid(postgres.size()))
          : TestDatabases::madeBefore(DatabaseProfile::Engine::SQLite, database);
  QSqlDatabase db = Database::open(profile, QStringLiteral("bench"));
  const ReportCatalog catalog = ReportCatalog::scan(QStringLiteral(ERP_BENCH_SOURCE_DIR "/reports"), QStringLiteral("MAV714"));
  const ReportDefinition* definition = catalog.byTitle(title);
  if (!definition) {
    std::fprintf(stderr, "report not found: %s\n", qPrintable(title));
    return 2;
  }
  TReportParams params(definition->params);
  // Every filter open: the "all" flags (P_TCDFILIAL, P_TDTOP) set, every other value empty; the
  // detail reports then have one row per consumption row.
  for (const ReportParamDecl& p : definition->params)
    params.ParamByName(p.name).setAsString(p.name.startsWith(QStringLiteral("P_T")) ? QStringLiteral("T") : QString());

  ReportEngine::Services services;
  // The lambda holds a copy of the handle, and copies of a QSqlDatabase share one connection, so
  // the engine works on the connection opened above.
  services.connection = [db] { return db; };
  ReportEngine engine(services);
  ReportRunRequest request;
  request.definition = definition;
  request.params = &params;
  // Only the exact word csv selects CSV; every other format text gives a PDF.
  request.output = format == QStringLiteral("csv") ? ReportOutput::Csv : ReportOutput::Pdf;
  request.outputPath = output;
  engine.run(request);
  return 0;
}

// The defaults describe a run that never started. An exit code of -1 also stands for a child ended
// by a signal, so a test for non-zero covers both.
struct Measure {
  double seconds = 0;
  long peakKb = 0;
  int exitCode = -1;
};

// Blocks until the child has ended, so runs follow one another and do not compete for the machine.
Measure spawnAndWait(const QStringList& command) {
  // argv holds bare pointers into these buffers, so the vector is filled before the first pointer
  // is taken and stays alive past the spawn.
  std::vector<QByteArray> bytes;
  for (const QString& a : command) bytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (auto& b : bytes) argv.push_back(b.data());
  // The spawned program finds the end of its arguments by this null pointer.
  argv.push_back(nullptr);
  // Started before the spawn, so that creating the process and loading the program count in the
  // time.
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  Measure m;
  // LibreOffice tells on standard output what it converted; the table goes there.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return m;
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this one child; getrusage with RUSAGE_CHILDREN would give the largest
  // peak of all children waited for so far.
  wait4(pid, &status, 0, &usage);
  m.seconds = timer.nsecsElapsed() / 1e9;
  // Linux gives ru_maxrss in KiB, which is why the table divides it by 1024.
  m.peakKb = usage.ru_maxrss;
  m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// Orders the runs by time and takes the one at index size / 2: the second of 3, the slower of 2.
// The peak is then raised to the highest of all runs, so time and memory in the result may come
// from different runs. There must be at least one run.
Measure median(std::vector<Measure> runs) {
  std::sort(runs.begin(), runs.end(), [](const Measure& a, const Measure& b) { return a.seconds < b.seconds; });
  Measure m = runs[runs.size() / 2];
  for (const Measure& r : runs) m.peakKb = std::max(m.peakKb, r.peakKb);
  return m;
}

void makeDatabase(const QString& path, int rows) {
  DatabaseProfile profile;
  profile.engine = DatabaseProfile::Engine::SQLite;
  profile.file = path;
  profile.createIfMissing = true;
  QSqlDatabase db = Database::open(profile, QStringLiteral("bench-load"));
  DemoData::Size size;
  size.branches = 4;
  size.products = 400;
  // One order for ten consumption rows, but at least 10: 10000 rows give 1000 orders, 50 rows give
  // 10 instead of 5.
  size.orders = std::max(10, rows / 10);
  size.consumptions = rows;
  DemoData::load(db, 7, size);
  db.close();
  Database::close(QStringLiteral("bench-load"));
}

int orchestrate(const QStringList& args) {
  QList<int> sizes{10000, 100000};
  int repeat = 3;
  QString workdir;
  // The bound leaves room for a value after each option, so an option standing last without one is
  // ignored.
  for (qsizetype i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == QStringLiteral("--rows")) {
      sizes.clear();
      for (const QString& n : args[i + 1].split(u',')) sizes << n.toInt();
    } else if (args[i] == QStringLiteral("--repeat")) {
      // median reads an element even from a short list, so 0, a negative number or text that is no
      // number becomes one run.
      repeat = std::max(1, args[i + 1].toInt());
    } else if (args[i] == QStringLiteral("--workdir")) {
      workdir = args[i + 1];
    }
  }
  // Removed with its contents when the function returns. With --workdir the files stay and a later
  // run can use the databases again.
  QTemporaryDir temporary;
  const QDir dir(workdir.isEmpty() ? temporary.path() : workdir);
  const QString self = QCoreApplication::applicationFilePath();
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty()) {
    std::fprintf(stderr, "soffice not found: install libreoffice-calc-nogui\n");
    return 2;
  }
  // LibreOffice's own profile, made once before anything is timed.
  const QString profile = QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo-profile"));
  // The list ends with --outdir on purpose: each call appends the output directory and then the
  // input file.
  const QStringList office{soffice,
                           profile,
                           QStringLiteral("--headless"),
                           QStringLiteral("--norestore"),
                           QStringLiteral("--infilter=CSV:59,34,76,1"),
                           QStringLiteral("--convert-to"),
                           QStringLiteral("pdf"),
                           QStringLiteral("--outdir")};
  {
    QFile warm(dir.filePath(QStringLiteral("warm.csv")));
    warm.open(QIODevice::WriteOnly);
    warm.write("a;b\n1;2\n");
    warm.close();
    spawnAndWait(office + QStringList{dir.filePath(QStringLiteral("warm-out")), warm.fileName()});
  }

  std::printf(
      "| rows | report to PDF (s) | LibreOffice CSV to PDF (s) | ratio | report peak memory (MB) | LibreOffice peak memory (MB) "
      "|\n");
  std::printf("|---:|---:|---:|---:|---:|---:|\n");
  for (int rows : sizes) {
    const QString database = dir.filePath(QStringLiteral("consumo-%1.db").arg(rows));
    // The row count is part of the file name, so each size has its own database. One that exists
    // is used as it is; after a change to the demo data, a kept work directory must be emptied by
    // hand.
    if (!QFileInfo::exists(database)) makeDatabase(database, rows);
    const QString csv = dir.filePath(QStringLiteral("consumo-%1.csv").arg(rows));
    // Made once for each size and left out of the timing, as it is only the input of the
    // LibreOffice runs.
    spawnAndWait({self, QStringLiteral("--render"), QStringLiteral("csv"), database, csv});
    std::vector<Measure> ours, office_;
    // The two sides alternate, so a slow spell of the machine tends to touch both and not just one
    // series.
    for (int i = 0; i < repeat; ++i) {
      ours.push_back(spawnAndWait({self, QStringLiteral("--render"), QStringLiteral("pdf"), database,
                                   dir.filePath(QStringLiteral("consumo-%1.pdf").arg(rows))}));
      office_.push_back(spawnAndWait(office + QStringList{dir.filePath(QStringLiteral("office-%1").arg(rows)), csv}));
    }
    const Measure a = median(ours), b = median(office_);
    if (a.exitCode != 0 || b.exitCode != 0) {
      std::fprintf(stderr, "a run failed: report %d, LibreOffice %d\n", a.exitCode, b.exitCode);
      return 1;
    }
    // A ratio under 1 means the report was faster: 2 s against 8 s prints 0.250.
    std::printf("| %d | %.2f | %.2f | %.3f | %.1f | %.1f |\n", rows, a.seconds, b.seconds, a.seconds / b.seconds,
                a.peakKb / 1024.0, b.peakKb / 1024.0);
    // Standard output is buffered in blocks when it goes to a file; flushing keeps the finished
    // rows if a later size fails.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // QApplication picks its platform plugin while it is constructed, so the variable must be set
  // before. A value from the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  try {
    if ((args.size() == 4 || args.size() == 5) && args[0] == QStringLiteral("--render"))
      return render(args[1], args[2], args[3], args.size() == 5 ? args[4] : kReport);
    return orchestrate(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}
