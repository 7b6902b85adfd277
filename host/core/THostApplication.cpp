#include "THostApplication.h"

#include <QGuiApplication>
#include <QMainWindow>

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
  constexpr Qt::WindowFlags flags = Qt::SubWindow | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
  QMdiSubWindow* frame = mdiArea()->addSubWindow(form, flags);
  // The host keeps closed forms: the close handler decides, never Qt's delete-on-close.
  frame->setAttribute(Qt::WA_DeleteOnClose, false);
  frame->setObjectName(form->objectName() + QStringLiteral("Frame"));
  form->attachTo(frame);
  frame->adjustSize();
  frame->move(form->DesignPosition());
  frames_.append(frame);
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

void THostApplication::setCursor(TCursor cursor) {
  if (cursor == cursor_) return;
  if (qGuiApp) {
    if (cursor_ != crDefault) QGuiApplication::restoreOverrideCursor();
    if (cursor == crHourGlass) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  cursor_ = cursor;
}
