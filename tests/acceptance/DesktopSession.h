#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A desktop of its own for one test: a virtual X server, a session bus (on which the
// accessibility bus starts when first asked for) and the keyboard of that display. This process
// joins it too, so that it reads the accessibility tree of the programs it starts there.
class DesktopSession {
 public:
  // The programs a desktop needs; the empty text when all are there, else what is missing.
  static QString missingPrograms();

  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;

  // Throws std::runtime_error when the display or the bus does not come up.
  void start();

  // The environment of a program started on this desktop, with Qt's accessibility always on.
  QProcessEnvironment environment() const;

  // Gives the keyboard to the first visible window whose title holds the text (there is no
  // window manager to do it); false when there is none.
  bool focusWindow(const QString& title);

  // Keys as xdotool names them ("Tab", "shift+Tab", "F2", "Return"), typed in turn.
  void press(const QStringList& keys);
  void press(const QString& key) { press(QStringList{key}); }
  void type(const QString& text);

  // Saves the part of the display inside the rectangle (screen coordinates) as a PNG.
  bool saveScreenshot(const QRect& area, const QString& path) const;

 private:
  void xdotool(const QStringList& arguments);

  QTemporaryDir runtimeDir_;
  int display_ = 0;
  QString busAddress_;
  QProcess xvfb_;
  QProcess bus_;
};
