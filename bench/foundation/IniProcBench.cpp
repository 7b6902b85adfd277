// Opening the screen through the module's entry point against building a bare widget with the
// same controls, side by side in one run.
#include "HostSettings.h"
#include "HostShell.h"
#include "ScriptedPrompts.h"
#include "THostApplication.h"
#include "TdtmDBGeral.h"
#include "TestDatabases.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <benchmark/benchmark.h>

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

void BM_FirstIniProc(benchmark::State& state) {
  QTemporaryDir dir;
  prepareSettings(dir);
  for (auto _ : state) {
    state.PauseTiming();
    auto shell = std::make_unique<HostShell>(ModuleCatalog::read(modulesIni()));
    const ModuleEntry& entry = *shell->registry().byScreenCode(QStringLiteral("MAV71400"));
    shell->load(entry);  // the module is loaded and initialized; no screen exists yet
    state.ResumeTiming();
    shell->open(entry);
    QCoreApplication::processEvents();
    state.PauseTiming();
    shell.reset();
    state.ResumeTiming();
  }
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
BENCHMARK(BM_BareWidget)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RepeatedIniProc)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Prompts::install(std::make_unique<ScriptedPrompts>());
  demoDatabase = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Application().destroyForms();
  dtmDBGeral().close();
  demoDatabase.reset();
  return 0;
}
