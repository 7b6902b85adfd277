#pragma once

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QProgressDialog;
class QWidget;

// The progress of a long run and the user's way to stop it. advance() is called for every row,
// so it is cheap; it throws EAbort once the user cancelled, and every output the run had begun
// is dropped on the way out.
class RunProgress {
 public:
  virtual ~RunProgress() = default;
  // A new phase: its text and how many steps it has (0 when unknown).
  virtual void phase(const QString& text, qint64 steps) = 0;
  virtual void advance(qint64 done) = 0;
  // Called every few tens of milliseconds while the work runs on another thread (the query):
  // shows how far it got and lets the user cancel; throws EAbort once the user cancelled.
  virtual void pulse(qint64 done) = 0;
};

// A modal progress dialog with a "Cancelar" button (Esc too), shown only when a run lasts long
// enough for a person to notice; a busy indicator while the number of steps is unknown.
class DialogRunProgress : public RunProgress {
 public:
  explicit DialogRunProgress(QWidget* parent);
  ~DialogRunProgress() override;

  void phase(const QString& text, qint64 steps) override;
  void advance(qint64 done) override;
  void pulse(qint64 done) override;

  // A person notices a pause from about a quarter of a second on.
  static constexpr qint64 kShowAfterMs = 200;

 private:
  void refresh(qint64 done);

  QWidget* parent_;
  std::unique_ptr<QProgressDialog> dialog_;
  QElapsedTimer sinceStart_;
  QElapsedTimer sinceRefresh_;
  QString text_;
  qint64 steps_ = 0;
};
