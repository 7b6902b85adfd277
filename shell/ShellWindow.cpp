/*
 * Turns the module registry into a main window: each entry becomes a menu item whose trigger hands
 * that entry to the shell to open. The registry is read only during construction, so it must be
 * filled before the window is made, and the shell must outlive the window.
 */
#include "ShellWindow.h"

#include "EventGuard.h"
#include "HostShell.h"

#include <QCloseEvent>
#include <QMap>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

ShellWindow::ShellWindow(HostShell& shell, QWidget* parent) : QMainWindow(parent), shell_(shell) {
  setObjectName(QStringLiteral("frmPrincipal"));
  setWindowTitle(QStringLiteral("ERP — Controle da Produção"));
  area_ = new QMdiArea(this);
  area_->setObjectName(QStringLiteral("mdiPrincipal"));
  setCentralWidget(area_);
  buildMenus();
  statusBar()->showMessage(QStringLiteral("Registro de módulos: %1").arg(shell_.registry().filePath));
  resize(1024, 720);
}

void ShellWindow::buildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
  file->setObjectName(QStringLiteral("mnuArquivo"));
  QMap<QString, QMenu*> menus;
  for (const ModuleEntry& entry : shell_.registry().entries) {
    // A new menu name inserts a null pointer here; assigning through the reference stores the
    // menu, so later entries of that name share it.
    QMenu*& menu = menus[entry.menu];
    if (!menu) {
      menu = menuBar()->addMenu(entry.menu);
      menu->setObjectName(QStringLiteral("mnu") + entry.menu);
    }
    QAction* action = menu->addAction(QStringLiteral("%1 (%2)").arg(entry.caption, entry.screenCode));
    action->setObjectName(QStringLiteral("act") + entry.id);
    // The entry is captured by value because the loop variable is gone when the action fires.
    connect(action, &QAction::triggered, this, [this, entry] { EventGuard::run("IniProc", [&] { shell_.open(entry); }); });
  }
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("Sai&r"));
  quit->setObjectName(QStringLiteral("actSair"));
  connect(quit, &QAction::triggered, this, &QWidget::close);
}

void ShellWindow::closeEvent(QCloseEvent* event) {
  // Quit also ends here, through close().
  shell_.shutdown();
  event->accept();
}
