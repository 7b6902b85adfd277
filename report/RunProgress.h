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
};

// A modal progress dialog with a "Cancelar" button, shown only when a run lasts long enough for
// a person to notice.
class DialogRunProgress : public RunProgress {
 public:
  explicit DialogRunProgress(QWidget* parent);
  ~DialogRunProgress() override;

  void phase(const QString& text, qint64 steps) override;
  void advance(qint64 done) override;

 private:
  void refresh(qint64 done);

  QWidget* parent_;
  std::unique_ptr<QProgressDialog> dialog_;
  QElapsedTimer sinceStart_;
  QElapsedTimer sinceRefresh_;
  QString text_;
  qint64 steps_ = 0;
};
