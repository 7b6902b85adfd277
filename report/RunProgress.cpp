/*
 * Turns row counts into a modal progress dialog and a cancel into EAbort. phase() stores the text
 * and step count that later refreshes show. advance() and pulse() hold back updates by the same
 * clock and meet in refresh(), which creates the dialog once the run has lasted long enough, lets
 * Qt handle events and then checks for a cancel.
 */
#include "RunProgress.h"

#include "BrazilianNumber.h"
#include "EAbort.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {
constexpr qint64 kRefreshEveryMs = 100;
// Scaled so a 64-bit count fits QProgressDialog's int range.
int scaled(qint64 value, qint64 steps) { return steps <= 0 ? 0 : static_cast<int>(value * 1000 / steps); }
}  // namespace

DialogRunProgress::DialogRunProgress(QWidget* parent) : parent_(parent) {
  sinceStart_.start();
  sinceRefresh_.start();
}

DialogRunProgress::~DialogRunProgress() = default;

void DialogRunProgress::phase(const QString& text, qint64 steps) {
  text_ = text;
  steps_ = steps;
  if (dialog_) refresh(0);
}

void DialogRunProgress::advance(qint64 done) {
  // Looking at the clock for every row would cost more than the row itself.
  if ((done & 0xFF) != 0 && done != steps_) return;
  // Rows 256, 512 and so on get this far, and so does the last; one that comes within 100 ms of
  // the previous refresh is still skipped.
  if (sinceRefresh_.elapsed() < kRefreshEveryMs) return;
  sinceRefresh_.restart();
  refresh(done);
}

void DialogRunProgress::pulse(qint64 done) {
  // Without a dialog there is no cancel to check. Once the delay has passed, the call falls
  // through to refresh(), which creates the dialog.
  if (!dialog_ && sinceStart_.elapsed() < kShowAfterMs) {
    // Paints and timers go on; what the user types or clicks waits until the dialog is up.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return;
  }
  if (dialog_ && sinceRefresh_.elapsed() < kRefreshEveryMs) {
    QCoreApplication::processEvents();
    if (dialog_->wasCanceled()) throw EAbort();
    return;
  }
  sinceRefresh_.restart();
  refresh(done);
}

void DialogRunProgress::refresh(qint64 done) {
  if (!dialog_) {
    if (sinceStart_.elapsed() < kShowAfterMs) return;
    dialog_ = std::make_unique<QProgressDialog>(parent_);
    dialog_->setWindowTitle(QStringLiteral("Relatório"));
    dialog_->setCancelButtonText(QStringLiteral("Cancelar"));
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setMinimumDuration(0);
    // With auto-close and auto-reset on, reaching the maximum would reset and hide the dialog,
    // though another phase may follow.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    dialog_->setObjectName(QStringLiteral("frmProgresso"));
    dialog_->setAccessibleName(QStringLiteral("Progresso do relatório"));
    dialog_->show();
  }
  // A maximum of 0 makes Qt show a busy bar. Otherwise the bar runs to 1000: row 250 of 2000
  // stands at 125.
  dialog_->setMaximum(steps_ > 0 ? 1000 : 0);
  dialog_->setValue(scaled(done, steps_));
  dialog_->setLabelText(steps_ > 0
                            ? QStringLiteral("%1\n%2 de %3")
                                  .arg(text_, BrazilianNumber::fixed(double(done), 0), BrazilianNumber::fixed(double(steps_), 0))
                            : QStringLiteral("%1\n%2").arg(text_, BrazilianNumber::fixed(double(done), 0)));
  QCoreApplication::processEvents();
  if (dialog_->wasCanceled()) throw EAbort();
}
