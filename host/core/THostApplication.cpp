#include "THostApplication.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace {
// The label that holds the forms' status line, made on first use.
QLabel* statusLabel(QMdiArea* area, bool create) {
  auto* window = area ? qobject_cast<QMainWindow*>(area->window()) : nullptr;
  if (!window) return nullptr;
  auto* label = window->findChild<QLabel*>(QStringLiteral("lblStatus"));
  if (!label && create) {
    label = new QLabel(window->statusBar());
    label->setObjectName(QStringLiteral("lblStatus"));
    label->setAccessibleDescription(QStringLiteral("Barra de status"));
    window->statusBar()->addWidget(label, 1);
  }
  return label;
}
}  // namespace

THostApplication& THostApplication::instance() {
  static THostApplication app;
  return app;
}

void THostApplication::setMdiArea(QMdiArea* area) { area_ = area; }

QMdiArea* THostApplication::mdiArea() {
  if (!area_) {
    ownMainWindow_ = std::make_unique<QMainWindow>();
    auto* area = new QMdiArea(ownMainWindow_.get());
    ownMainWindow_->setCentralWidget(area);
    ownMainWindow_->resize(1024, 700);
    ownMainWindow_->show();
    area_ = area;
  }
  return area_;
}

QMdiSubWindow* THostApplication::adopt(TForm* form) {
  constexpr Qt::WindowFlags flags =
      Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  // The frame measures its title bar, the caption elided to fit, at every size question while it
  // takes the form in (some forty times); the form gets its caption back once it is in, before
  // anything else sees it, and the frame takes the caption from it then.
  const QString caption = form->windowTitle();
  form->setWindowTitle(QString());
  QMdiSubWindow* frame = mdiArea()->addSubWindow(form, flags);
  form->setWindowTitle(caption);
  // The host keeps closed forms: the close handler decides, never Qt's delete-on-close.
  frame->setAttribute(Qt::WA_DeleteOnClose, false);
  frame->setObjectName(form->objectName() + QStringLiteral("Frame"));
  form->attachTo(frame);
  frame->adjustSize();
  frame->move(form->DesignPosition());
  frames_.append(frame);
  // Each form's status line comes back with the form.
  QObject::connect(frame, &QMdiSubWindow::windowStateChanged, form, [this, form](Qt::WindowStates, Qt::WindowStates now) {
    if (now & Qt::WindowActive) showStatus(form->StatusText());
  });
  return frame;
}

QList<TForm*> THostApplication::forms() const {
  QList<TForm*> result;
  for (const auto& frame : frames_)
    if (frame)
      if (auto* form = qobject_cast<TForm*>(frame->widget())) result.append(form);
  return result;
}

void THostApplication::destroyForms() {
  for (const auto& frame : std::as_const(frames_)) delete frame.data();
  frames_.clear();
  // A main window of our own only hosts forms; it goes with them, while Qt is still up.
  ownMainWindow_.reset();
}

void THostApplication::showStatus(const QString& text) {
  QLabel* label = statusLabel(area_, true);
  if (!label) return;
  // A passing message of the main window would cover the line.
  if (auto* bar = qobject_cast<QStatusBar*>(label->parentWidget())) bar->clearMessage();
  label->setText(text);
}

QString THostApplication::statusText() const {
  const QLabel* label = statusLabel(area_, false);
  return label ? label->text() : QString();
}

void THostApplication::setCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  if (qGuiApp) {
    if (cursor_ != crDefault) QGuiApplication::restoreOverrideCursor();
    if (cursor == crHourGlass) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  cursor_ = cursor;
}
