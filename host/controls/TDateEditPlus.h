#pragma once

#include "TColor.h"
#include "TDateTime.h"
#include "TMaskEdit.h"

#include <QStringList>

class QCalendarWidget;

// The host's date editor: a dd/mm/yyyy masked editor with a drop-down calendar, opened by its
// button or by the look-up key (LookupKey) in the editor; it opens on the editor's date, or on
// today when the editor holds none, and Esc closes it leaving the text as it was. An untouched
// editor reads "  /  /    " and counts as empty; GetDate gives 0 (30/12/1899) for every
// editor that does not hold a valid date, so two empty editors always compare equal.
class TDateEditPlus : public TMaskEdit {
  Q_OBJECT

 public:
  explicit TDateEditPlus(QWidget* parent = nullptr);

  TColor ValidDateColor() const { return validDateColor_; }
  void setValidDateColor(TColor color);
  bool SaveTime() const { return saveTime_; }
  void setSaveTime(bool on) { saveTime_ = on; }
  const QStringList& NomeSemana() const { return nomeSemana_; }
  void setNomeSemana(const QStringList& names) {
    nomeSemana_ = names;
    refreshDateLook();
  }

  // Ends the operation in progress with a message and the focus here when the text is filled in
  // but is not a date.
  void CheckValidDate();
  TDateTime GetDate() const;
  void setDate(TDateTime date);

  // The date the text holds, or an invalid QDate.
  QDate date() const;

  void showCalendar();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void refreshDateLook();

  TColor validDateColor_ = clWindowText;
  bool saveTime_ = false;
  QStringList nomeSemana_;
};
