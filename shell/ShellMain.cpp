#include "ShellMain.h"

#include "BatchMode.h"
#include "EventGuard.h"
#include "HostSettings.h"
#include "HostShell.h"
#include "QtPrompts.h"
#include "ReportEngine.h"
#include "ShellApplication.h"
#include "ShellOptions.h"
#include "ShellWindow.h"
#include "THostApplication.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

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
  return firstExisting(
      {bin + QStringLiteral("/" ERP_MODULE_DIR_RELATIVE "/modules.ini"), bin + QStringLiteral("/../modules/modules.ini")});
}

QString defaultReportsFolder() {
  const QString bin = QCoreApplication::applicationDirPath();
  return firstExisting({bin + QStringLiteral("/../share/producaogeral/reports"), QStringLiteral(ERP_SOURCE_REPORTS_DIR)});
}

// The product's icon in every size the desktop package installs.
QIcon productIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/producaogeral/icons/%1.png").arg(size), QSize(size, size));
  return icon;
}

}  // namespace

int runShell(int argc, char** argv) {
  // The command line is answered before Qt starts: help, version and usage errors need no display.
  const QStringList raw = ShellOptions::rawArguments(argc, argv);
  const QStringList ours = ShellOptions::withoutQtOptions(raw);
  ShellOptions options;
  if (const std::optional<int> ended = ShellOptions::parse(ours, &options)) return *ended;
  // -platform on the command line counts as a choice of display as much as QT_QPA_PLATFORM does.
  const bool platformChosen =
      !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || std::any_of(raw.cbegin() + 1, raw.cend(), [](const QString& a) {
        return a.startsWith(QStringLiteral("-platform")) || a.startsWith(QStringLiteral("--platform"));
      });
  // Batch mode needs no display: it draws offscreen unless told otherwise.
  if (options.batch && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!options.batch && !platformChosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    QTextStream(stderr) << "erp-client: nenhuma tela disponível (DISPLAY e WAYLAND_DISPLAY vazios). Use --batch para "
                           "gerar um relatório sem janela, ou xvfb-run -a erp-client ... para uma tela virtual.\n";
    return 1;
  }
  ShellApplication app(argc, argv);
  app.setWindowIcon(productIcon());
  // The desktop entry the windows belong to (its icon and name in docks and task bars).
  QGuiApplication::setDesktopFileName(QStringLiteral("producaogeral"));

  if (!options.settingsPath.isEmpty()) HostSettings::setPath(options.settingsPath);
  HostSettings::setDefault(QStringLiteral("Reports/Folder"), defaultReportsFolder());
  // A person answers through the real dialogs (batch mode puts its console prompts in front).
  Prompts::install(std::make_unique<QtPrompts>());
  ReportEngine::install();

  HostShell shell(ModuleCatalog::read(options.modulesPath.isEmpty() ? defaultModulesPath() : options.modulesPath));
  if (options.batch) {
    const BatchJob job{options.openScreen, options.settings, options.report, options.output, options.preset};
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
        QTextStream(saved ? stdout : stderr)
            << (saved ? "screenshot saved: " : "cannot save screenshot: ") << options.screenshot << "\n";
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
