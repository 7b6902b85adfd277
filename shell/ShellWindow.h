#pragma once

#include <QMainWindow>

class HostShell;
class QMdiArea;

// The host's main window: the modules' menu entries and the area of their child windows.
class ShellWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit ShellWindow(HostShell& shell, QWidget* parent = nullptr);
  QMdiArea* mdiArea() const { return area_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();

  HostShell& shell_;
  QMdiArea* area_;
};
