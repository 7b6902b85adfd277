// The memory of the preview of "Consumo x Perda na Produção" at 1,000,000 rows against the same
// preview at 10,000 rows, in the same run. Each preview runs in a process of its own, which
// reports its resident memory before the run, its peak (VmHWM) while the preview is open and
// showing its last page, and what stays resident once the window has been closed.
//
//   report_preview_bench [--rows 10000,1000000] [--workdir DIR]
//   report_preview_bench --preview DATABASE   (one preview, used by the above)

#include "Database.h"
#include "DemoData.h"
#include "ReportDefinition.h"
#include "ReportEngine.h"
#include "ReportParams.h"
#include "ReportPreview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// The parent (orchestrate) prepares the databases and prints the table; for each size, measure
// starts this executable again with --preview, and that child runs preview on one database. The
// child answers with a single line of six numbers on standard output, which measure reads by
// position into Figures. The printf in preview, the parsing and the field order of Figures must
// therefore change together. The first size measured is the baseline for the peak ratio of the
// others.
const QString kReport = QStringLiteral("Consumo x Perda na Produção");

// A line of /proc/self/status in KiB (VmRSS, VmHWM).
long statusKb(const char* key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLong();
  return -1;
}

// Returns 2 when the catalogue lacks the report and 3 when no preview window appears; measure
// turns any exit code but 0 into an exception.
int preview(const QString& database) {
  DatabaseProfile profile;
  profile.engine = DatabaseProfile::Engine::SQLite;
  profile.file = database;
  QSqlDatabase db = Database::open(profile, QStringLiteral("bench"));
  const ReportCatalog catalog = ReportCatalog::scan(QStringLiteral(ERP_BENCH_SOURCE_DIR "/reports"), QStringLiteral("MAV714"));
  const ReportDefinition* definition = catalog.byTitle(kReport);
  if (!definition) return 2;
  TReportParams params(definition->params);
  params.ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
  for (const char* name : {"P_CDFILIAL", "P_LOTE", "P_DTCONCINI", "P_DTCONCFIM", "P_CDPRODINI", "P_CDPRODFIN"})
    params.ParamByName(QString::fromLatin1(name)).setAsString(QString());

  // Pending start-up events are handled first, so their memory falls into the figure before the
  // run. That figure also includes the open connection and the loaded catalogue.
  QApplication::processEvents();
  const long before = statusKb("VmRSS:");
  ReportEngine::Services services = ReportEngine::defaultServices();
  services.connection = [db] { return db; };
  services.progress = nullptr;
  ReportEngine engine(services);
  ReportRunRequest request;
  request.definition = definition;
  request.params = &params;
  request.output = ReportOutput::Preview;
  QElapsedTimer clock;
  clock.start();
  engine.run(request);
  // The run hands back no window here, so it is looked up among the application's top-level
  // widgets by type.
  ReportPreview* window = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* p = qobject_cast<ReportPreview*>(w)) window = p;
  if (!window) return 3;
  // Lets the window handle its waiting events before the clock is read; the time covers the run
  // and this step.
  QApplication::processEvents();
  const double shownAfter = clock.nsecsElapsed() / 1e9;
  window->showPage(window->pageCount());
  // grab renders the widget at once, even on the offscreen platform, so painting the last page
  // counts in the peak read below.
  window->grab();
  const int pages = window->pageCount();
  const long open = statusKb("VmRSS:");
  // VmHWM is the highest value since the process began and does not fall when memory is freed.
  // Loading the demo data here would raise it, which is why the parent makes the database.
  const long peak = statusKb("VmHWM:");
  window->close();
  // Objects given to deleteLater wait for an event loop, and none is running here. Sending the
  // deferred deletions by hand frees them before the last reading.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  const long after = statusKb("VmRSS:");
  std::printf("%d %.2f %ld %ld %ld %ld\n", pages, shownAfter, before, open, peak, after);
  return 0;
}

void makeDatabase(const QString& path, int rows) {
  DatabaseProfile profile;
  profile.engine = DatabaseProfile::Engine::SQLite;
  profile.file = path;
  profile.createIfMissing = true;
  {
    // The block ends the life of this handle before the connection is closed by name; Qt expects
    // no handle in use when a connection is removed.
    QSqlDatabase db = Database::open(profile, QStringLiteral("bench-load"));
    DemoData::Size size;
    size.branches = 4;
    size.products = 400;
    size.orders = std::max(10, rows / 10);
    size.consumptions = rows;
    DemoData::load(db, 7, size);
  }
  Database::close(QStringLiteral("bench-load"));
}

// Memory is in KiB, as the kernel reports it; the table converts it to MB.
struct Figures {
  int pages = 0;
  double seconds = 0;
  long before = 0, open = 0, peak = 0, after = 0;
};

Figures measure(const QString& database) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--preview"), database});
  // -1 waits without limit. The default of 30 seconds could end the wait during a long preview.
  child.waitForFinished(-1);
  // The line must hold exactly six fields; anything else the child writes to standard output
  // changes the count and is reported as a failed run.
  const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
  if (child.exitCode() != 0 || f.size() != 6)
    throw std::runtime_error("a preview run failed: " + child.readAllStandardError().toStdString());
  return {f[0].toInt(), f[1].toDouble(), f[2].toLong(), f[3].toLong(), f[4].toLong(), f[5].toLong()};
}

int orchestrate(const QStringList& args) {
  QList<int> sizes{10000, 1000000};
  QString workdir;
  for (qsizetype i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == QStringLiteral("--rows")) {
      sizes.clear();
      for (const QString& n : args[i + 1].split(u',')) sizes << n.toInt();
    } else if (args[i] == QStringLiteral("--workdir")) {
      workdir = args[i + 1];
    }
  }
  QTemporaryDir temporary;
  const QDir dir(workdir.isEmpty() ? temporary.path() : workdir);
  // sizes.first() needs a list that is not empty. Splitting keeps empty parts, so even an empty
  // --rows value leaves one entry.
  std::printf(
      "| rows | pages | shown after (s) | resident before (MB) | peak with the preview open (MB) | peak ratio to %d rows | "
      "resident after closing (MB) |\n",
      sizes.first());
  std::printf("|---:|---:|---:|---:|---:|---:|---:|\n");
  double baselinePeak = 0;
  for (int rows : sizes) {
    const QString database = dir.filePath(QStringLiteral("consumo-%1.db").arg(rows));
    if (!QFileInfo::exists(database)) makeDatabase(database, rows);
    const Figures m = measure(database);
    // Zero means no baseline yet, so the first size sets it and prints a ratio of 1.00. With 100
    // MB there, a later peak of 150 MB prints 1.50.
    if (baselinePeak == 0) baselinePeak = double(m.peak);
    std::printf("| %d | %d | %.2f | %.1f | %.1f | %.2f | %.1f |\n", rows, m.pages, m.seconds, m.before / 1024.0, m.peak / 1024.0,
                m.peak / baselinePeak, m.after / 1024.0);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  try {
    if (args.size() == 2 && args[0] == QStringLiteral("--preview")) return preview(args[1]);
    return orchestrate(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}
