#pragma once

#include <QWidget>

class QMdiSubWindow;
class THostApplication;

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

// A form of the host: a widget shown as a child window of the host's main window. Forms are
// made in two phases by THostApplication::CreateForm: the constructor builds the controls, then
// the creation handler runs, so a descendant's FormCreate override is the one that runs.
// Closing runs FormClose; the default action minimises the child window and keeps the instance.
class TForm : public QWidget {
  Q_OBJECT

 public:
  explicit TForm(QWidget* parent = nullptr);
  ~TForm() override;

  virtual void FormCreate(QObject* Sender);
  virtual void FormClose(QObject* Sender, TCloseAction& Action);

  void Show();
  TWindowState WindowState() const;
  void setWindowState(TWindowState state);
  QString Caption() const { return windowTitle(); }
  void setCaption(const QString& caption) { setWindowTitle(caption); }

  // Where the form's window opens inside the main window, as its form definition places it.
  QPoint DesignPosition() const { return designPosition_; }
  void setDesignPosition(QPoint position) { designPosition_ = position; }

  // A line about what the form holds, shown in the main window's status bar whenever the form
  // becomes the active one, and at once when it is set.
  QString StatusText() const { return statusText_; }
  void setStatusText(const QString& text);

  // The frame the host gave the form; nullptr before it was shown in the main window.
  QMdiSubWindow* subWindow() const { return subWindow_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  friend class THostApplication;
  void attachTo(QMdiSubWindow* frame) { subWindow_ = frame; }

  QMdiSubWindow* subWindow_ = nullptr;
  QPoint designPosition_;
  QString statusText_;
};
