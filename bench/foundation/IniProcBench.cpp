// Opening the screen through the module's entry point against building a bare widget with the
// same controls, side by side in one run; with --fresh N, each of the two once in a new process,
// N times in turn.
#include "HostSettings.h"
#include "HostShell.h"
#include "ScriptedPrompts.h"
#include "THostApplication.h"
#include "TdtmDBGeral.h"
#include "TestDatabases.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace {

QString sourceDir() { return QStringLiteral(ERP_BENCH_SOURCE_DIR); }
QString modulesIni() { return QStringLiteral(ERP_BENCH_BINARY_DIR "/modules/modules.ini"); }

// The demo company database of the tiny size, made by main() for the whole run.
std::unique_ptr<TestDatabases::TestDatabase> demoDatabase;
const DatabaseProfile& database() { return demoDatabase->profile(); }

void prepareSettings(QTemporaryDir& dir) {
  dtmDBGeral().close();
  HostSettings::setPath(dir.filePath(QStringLiteral("host.ini")));
  auto& settings = HostSettings::settings();
  settings.setValue(QStringLiteral("Reports/Folder"), sourceDir() + QStringLiteral("/reports"));
  settings.setValue(QStringLiteral("Database/Engine"), QStringLiteral("sqlite"));
  settings.setValue(QStringLiteral("Database/File"), database().file);
  settings.setValue(QStringLiteral("AppServer/Port"), 1);  // no server: the link stays closed
  settings.setValue(QStringLiteral("AppServer/DeadlineMs"), 200);
}

// Builds and shows a widget holding as many controls of each kind as the screen does.
void bareWidget(QMdiArea* area, const QMap<QString, int>& counts) {
  auto* form = new QWidget;
  form->setFixedSize(457, 302);
  int y = 0;
  auto next = [&] { return QRect(4, (y++ % 12) * 22, 100, 20); };
  for (auto it = counts.begin(); it != counts.end(); ++it)
    for (int i = 0; i < it.value(); ++i) {
      QWidget* w = nullptr;
      if (it.key() == u"QGroupBox")
        w = new QGroupBox(QStringLiteral("Grupo"), form);
      else if (it.key() == u"QLabel")
        w = new QLabel(QStringLiteral("Rótulo"), form);
      else if (it.key() == u"QRadioButton")
        w = new QRadioButton(QStringLiteral("Opção"), form);
      else if (it.key() == u"QComboBox")
        w = new QComboBox(form);
      else if (it.key() == u"QToolButton")
        w = new QToolButton(form);
      else
        w = new QLineEdit(form);
      w->setGeometry(next());
    }
  area->addSubWindow(form)->show();
  QCoreApplication::processEvents();
}

// A main window with its MDI area, shown, as erp-client has it before any screen opens.
struct HostWindow {
  HostWindow() {
    auto* area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(1024, 700);
    window.show();
    Application().setMdiArea(area);
    QCoreApplication::processEvents();
  }
  ~HostWindow() { Application().setMdiArea(nullptr); }
  QMdiArea* area() const { return qobject_cast<QMdiArea*>(window.centralWidget()); }
  QMainWindow window;
};

QMap<QString, int> controlCountsOfTheScreen() {
  QTemporaryDir dir;
  prepareSettings(dir);
  HostShell shell(ModuleCatalog::read(modulesIni()));
  shell.openScreen(QStringLiteral("MAV71400"));
  QMap<QString, int> counts;
  for (QWidget* w : Application().forms().first()->findChildren<QWidget*>()) {
    if (qobject_cast<QGroupBox*>(w))
      ++counts[QStringLiteral("QGroupBox")];
    else if (qobject_cast<QLabel*>(w))
      ++counts[QStringLiteral("QLabel")];
    else if (qobject_cast<QRadioButton*>(w))
      ++counts[QStringLiteral("QRadioButton")];
    else if (qobject_cast<QComboBox*>(w))
      ++counts[QStringLiteral("QComboBox")];
    else if (qobject_cast<QToolButton*>(w))
      ++counts[QStringLiteral("QToolButton")];
    else if (qobject_cast<QLineEdit*>(w))
      ++counts[QStringLiteral("QLineEdit")];
  }
  return counts;
}

// One first open: the module is loaded and initialized, no screen exists yet.
void timeFirstOpen(benchmark::State& state) {
  QTemporaryDir dir;
  prepareSettings(dir);
  for (auto _ : state) {
    state.PauseTiming();
    auto shell = std::make_unique<HostShell>(ModuleCatalog::read(modulesIni()));
    const ModuleEntry& entry = *shell->registry().byScreenCode(QStringLiteral("MAV71400"));
    shell->load(entry);
    state.ResumeTiming();
    shell->open(entry);
    QCoreApplication::processEvents();
    state.PauseTiming();
    shell.reset();
    state.ResumeTiming();
  }
}

// Without a main window set, the host makes one for its forms in each open and drops it with them.
void BM_FirstIniProc(benchmark::State& state) { timeFirstOpen(state); }

// Into the main window that is there before, as erp-client opens it and as the bare widget is shown.
void BM_FirstIniProcInHostWindow(benchmark::State& state) {
  HostWindow host;
  timeFirstOpen(state);
}

void BM_BareWidget(benchmark::State& state) {
  const auto counts = controlCountsOfTheScreen();
  QMdiArea area;
  area.resize(1024, 700);
  area.show();
  for (auto _ : state) {
    bareWidget(&area, counts);
    state.PauseTiming();
    qDeleteAll(area.subWindowList());
    state.ResumeTiming();
  }
}

void BM_RepeatedIniProc(benchmark::State& state) {
  QTemporaryDir dir;
  prepareSettings(dir);
  HostShell shell(ModuleCatalog::read(modulesIni()));
  shell.openScreen(QStringLiteral("MAV71400"));
  for (auto _ : state) {
    shell.openScreen(QStringLiteral("MAV71400"));
    QCoreApplication::processEvents();
  }
}

BENCHMARK(BM_FirstIniProc)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FirstIniProcInHostWindow)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareWidget)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RepeatedIniProc)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// --fresh: each run is a new process that makes the application, its host window and the demo
// database, then times one thing: the first open of the screen, or the bare widget.
QString countsArgument(const QMap<QString, int>& counts) {
  QStringList parts;
  for (auto it = counts.begin(); it != counts.end(); ++it) parts << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
  return parts.join(u',');
}

QMap<QString, int> countsFromArgument(const QString& text) {
  QMap<QString, int> counts;
  for (const QString& part : text.split(u',', Qt::SkipEmptyParts))
    counts.insert(part.section(u'=', 0, 0), part.section(u'=', 1).toInt());
  return counts;
}

double freshRun(const QString& what, const QString& counts) {
  QProcess child;
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--fresh-child"), what, counts});
  child.waitForFinished(60000);
  bool ok = false;
  const double ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&ok);
  if (!ok || child.exitCode() != 0) {
    fprintf(stderr, "fresh %s run failed: %s\n", qPrintable(what), child.readAllStandardError().constData());
    return -1;
  }
  return ms;
}

double median(QList<double> values) {
  std::sort(values.begin(), values.end());
  return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

void freshComparison(int runs) {
  const QString counts = countsArgument(controlCountsOfTheScreen());
  Application().destroyForms();
  QList<double> open, bare;
  for (int i = 0; i < runs; ++i) {  // in turn, so that both see the same machine
    open << freshRun(QStringLiteral("open"), counts);
    bare << freshRun(QStringLiteral("bare"), counts);
  }
  printf("fresh process, %d runs each, medians: first open %.2f ms, bare widget %.2f ms, ratio %.2f\n", runs, median(open),
         median(bare), median(open) / median(bare));
}

void freshChild(const QString& what, const QString& counts) {
  HostWindow host;
  QElapsedTimer timer;
  if (what == u"open") {
    QTemporaryDir dir;
    prepareSettings(dir);
    HostShell shell(ModuleCatalog::read(modulesIni()));
    const ModuleEntry& entry = *shell.registry().byScreenCode(QStringLiteral("MAV71400"));
    shell.load(entry);
    timer.start();
    shell.open(entry);
    QCoreApplication::processEvents();
  } else {
    timer.start();
    bareWidget(host.area(), countsFromArgument(counts));
  }
  printf("%.3f\n", timer.nsecsElapsed() / 1e6);
  Application().destroyForms();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Prompts::install(std::make_unique<ScriptedPrompts>());
  demoDatabase = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() >= 4 && args.at(1) == u"--fresh-child") {
    freshChild(args.at(2), args.at(3));
  } else if (args.size() >= 3 && args.at(1) == u"--fresh") {
    freshComparison(args.at(2).toInt());
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  Application().destroyForms();
  dtmDBGeral().close();
  demoDatabase.reset();
  return 0;
}
