#include "ShellMain.h"

#include "BatchMode.h"
#include "EventGuard.h"
#include "HostSettings.h"
#include "HostShell.h"
#include "Prompts.h"
#include "ShellApplication.h"
#include "ShellOptions.h"
#include "ShellWindow.h"
#include "THostApplication.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#ifdef ERP_HAVE_REPORT_ENGINE
#include "ReportEngine.h"
#endif

namespace {

// An installed host finds its files beside the executable; a build tree falls back to the
// sources it was built from.
QString firstExisting(const QStringList& candidates) {
  for (const QString& c : candidates)
    if (QFileInfo::exists(c)) return QDir::cleanPath(c);
  return candidates.isEmpty() ? QString() : QDir::cleanPath(candidates.last());
}

QString defaultModulesPath() {
  const QString bin = QCoreApplication::applicationDirPath();
  return firstExisting({bin + QStringLiteral("/../lib/producaogeral/modules.ini"), bin + QStringLiteral("/../modules/modules.ini")});
}

QString defaultReportsFolder() {
  const QString bin = QCoreApplication::applicationDirPath();
  return firstExisting({bin + QStringLiteral("/../share/producaogeral/reports"), QStringLiteral(ERP_SOURCE_REPORTS_DIR)});
}

}  // namespace

int runShell(int argc, char** argv) {
  // Batch mode needs no display: it draws offscreen unless told otherwise.
  if (ShellOptions::wantsBatch(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  ShellApplication app(argc, argv);

  ShellOptions options;
  QString error;
  bool helpShown = false;
  if (!ShellOptions::parse(app.arguments(), &options, &error, &helpShown)) {
    QTextStream(stderr) << "erp-client: " << error << "\n";
    return 2;
  }
  if (helpShown) return 0;

  if (!options.settingsPath.isEmpty()) HostSettings::setPath(options.settingsPath);
  HostSettings::setDefault(QStringLiteral("Reports/Folder"), defaultReportsFolder());
#ifdef ERP_HAVE_REPORT_ENGINE
  ReportEngine::install();
#endif

  HostShell shell(ModuleRegistry::read(options.modulesPath.isEmpty() ? defaultModulesPath() : options.modulesPath));
  if (options.batch) {
    const BatchJob job{options.openScreen, options.settings, options.report, options.output};
    const int rc = job.run(shell);
    shell.shutdown();
    return rc;
  }
  ShellWindow window(shell);
  Application().setMdiArea(window.mdiArea());
  window.show();

  QTimer::singleShot(0, &window, [&] {
    if (!options.screenshot.isEmpty()) {
      // Scheduled first, so that a message box the opening shows cannot hold the picture back.
      QTimer::singleShot(600, &window, [&] {
        const bool saved = window.grab().save(options.screenshot, "PNG");
        QTextStream(saved ? stdout : stderr) << (saved ? "screenshot saved: " : "cannot save screenshot: ") << options.screenshot << "\n";
        app.exit(saved ? 0 : 1);
      });
    }
    for (const QString& problem : shell.registry().problems) Prompts::current().showWarning(problem);
    if (!options.openScreen.isEmpty()) EventGuard::run("--open", [&] { shell.openScreen(options.openScreen); });
  });

  const int rc = app.exec();
  shell.shutdown();
  return rc;
}
