#pragma once

#include "EditMask.h"
#include "TEdit.h"

// An editor under an edit mask in the platform's syntax (see EditMask). Its Text keeps the
// mask's literals when the mask says so and gives a position not typed yet as a blank, so an
// untouched editor reads " .  .   " and counts as empty for Consiste::EmptyString.
class TMaskEdit : public TEdit {
  Q_OBJECT

 public:
  explicit TMaskEdit(QWidget* parent = nullptr);

  QString EditMaskText() const { return mask_.definition(); }
  const EditMask& Mask() const { return mask_; }
  void setEditMask(const QString& definition);

  QString Text() const override;
  void setText(const QString& text) override;

 private:
  EditMask mask_;
};
