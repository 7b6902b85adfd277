#pragma once

#include "TForm.h"

#include <QList>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <memory>

class QMainWindow;

enum TCursor : int { crDefault = 0, crHourGlass = -11 };

// The host's application object: it owns every form, shows them as child windows of the main
// window and holds the screen cursor.
class THostApplication {
 public:
  static THostApplication& instance();

  // The shell hands over its main window's MDI area; without one (tests, batch mode) the
  // application makes a main window of its own on first use.
  void setMdiArea(QMdiArea* area);
  QMdiArea* mdiArea();

  // Two phases: construct, then the creation handler, so a descendant's FormCreate runs. The
  // reference holds the instance while the handler runs; on failure the instance is destroyed,
  // the reference is reset and the failure passes on.
  template <class T>
  void CreateForm(T*& reference);

  QList<TForm*> forms() const;
  // Destroys every form (and the main window the application made for them, if any); the shell
  // calls it before modules are unloaded, since the forms' code lives in the modules.
  void destroyForms();

  // Shows the text in the main window's status bar, where screen readers find it as a label.
  // Nothing happens before there is a main window.
  void showStatus(const QString& text);
  QString statusText() const;

  TCursor cursor() const { return cursor_; }
  void setCursor(TCursor cursor);

 private:
  THostApplication() = default;
  QMdiSubWindow* adopt(TForm* form);

  QPointer<QMdiArea> area_;
  std::unique_ptr<QMainWindow> ownMainWindow_;
  QList<QPointer<QMdiSubWindow>> frames_;
  TCursor cursor_ = crDefault;
};

inline THostApplication& Application() { return THostApplication::instance(); }

// Sets a cursor for a scope and puts the default back on every way out.
class ScopedCursor {
 public:
  explicit ScopedCursor(TCursor cursor) { Application().setCursor(cursor); }
  ~ScopedCursor() { Application().setCursor(crDefault); }
  ScopedCursor(const ScopedCursor&) = delete;
  ScopedCursor& operator=(const ScopedCursor&) = delete;
};

template <class T>
void THostApplication::CreateForm(T*& reference) {
  QMdiSubWindow* frame = adopt(new T());  // the frame owns the form from here on
  reference = static_cast<T*>(frame->widget());
  try {
    reference->FormCreate(reference);
    reference->Show();
  } catch (...) {
    reference = nullptr;
    frames_.removeAll(frame);
    delete frame;
    throw;
  }
}
