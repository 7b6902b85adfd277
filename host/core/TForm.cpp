#include "TForm.h"

#include "EventGuard.h"
#include "THostApplication.h"

#include <QCloseEvent>
#include <QFont>
#include <QMdiSubWindow>

namespace {
// Forms are drawn with the platform's dialog font; where it is missing, a metric-compatible one
// stands in, so the fixed layouts keep their proportions.
void registerFontSubstitutes() {
  static const bool done = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    return true;
  }();
  (void)done;
}
}  // namespace

TForm::TForm(QWidget* parent) : QWidget(parent) {
  registerFontSubstitutes();
  setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
}

TForm::~TForm() = default;

void TForm::FormCreate(QObject*) {}

void TForm::FormClose(QObject*, TCloseAction&) {}

void TForm::setStatusText(const QString& text) {
  statusText_ = text;
  Application().showStatus(text);
}

void TForm::Show() {
  if (subWindow_ && !subWindow_->isVisible()) {
    // Showing a frame measures its title bar, the caption elided to fit, at every step (some
    // twenty times): the frame is shown without it and takes it back before anything paints.
    const QString caption = subWindow_->windowTitle();
    subWindow_->setWindowTitle(QString());
    subWindow_->show();
    subWindow_->setWindowTitle(caption);
  } else if (subWindow_) {
    subWindow_->show();
  }
  show();
}

TWindowState TForm::WindowState() const {
  const QWidget* frame = subWindow_ ? static_cast<const QWidget*>(subWindow_) : this;
  if (frame->isMinimized()) return TWindowState::wsMinimized;
  if (frame->isMaximized()) return TWindowState::wsMaximized;
  return TWindowState::wsNormal;
}

void TForm::setWindowState(TWindowState state) {
  QWidget* frame = subWindow_ ? static_cast<QWidget*>(subWindow_) : this;
  switch (state) {
    case TWindowState::wsNormal: frame->showNormal(); break;
    case TWindowState::wsMinimized: frame->showMinimized(); break;
    case TWindowState::wsMaximized: frame->showMaximized(); break;
  }
}

void TForm::closeEvent(QCloseEvent* event) {
  // A child window of the main window is minimised on close, as the platform does, so the
  // instance and everything typed in it stay for the next time the module shows it.
  TCloseAction action = subWindow_ ? TCloseAction::caMinimize : TCloseAction::caHide;
  if (!EventGuard::run("FormClose", [&] { FormClose(this, action); })) action = TCloseAction::caNone;

  switch (action) {
    case TCloseAction::caNone: event->ignore(); break;
    case TCloseAction::caMinimize:
      event->ignore();
      setWindowState(TWindowState::wsMinimized);
      break;
    case TCloseAction::caHide: event->accept(); break;
    case TCloseAction::caFree:
      event->accept();
      (subWindow_ ? static_cast<QObject*>(subWindow_) : this)->deleteLater();
      break;
  }
}
