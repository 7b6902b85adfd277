#pragma once

#include <QLineEdit>

// A single-line editor of the host. Exit is raised when the focus moves to another control of
// the window; a dialog opening on top of it (a message, a search) is no exit.
class TEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TEdit(QWidget* parent = nullptr);

  virtual QString Text() const { return text(); }
  virtual void setText(const QString& text) { QLineEdit::setText(text); }
  void Clear() { setText(QString()); }

  // Whole text selected when the editor is entered by keyboard (on by default).
  bool AutoSelect() const { return autoSelect_; }
  void setAutoSelect(bool on) { autoSelect_ = on; }

 signals:
  void Exit();

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  bool autoSelect_ = true;
};
