#pragma once

#include "TColor.h"
#include "TDateTime.h"
#include "TMaskEdit.h"

#include <QStringList>

class QCalendarWidget;

// The host's date editor: a dd/mm/yyyy masked editor with a drop-down calendar. An untouched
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
  void setNomeSemana(const QStringList& names) { nomeSemana_ = names; refreshDateLook(); }

  // Ends the operation in progress with a message and the focus here when the text is filled in
  // but is not a date.
  void CheckValidDate();
  TDateTime GetDate() const;
  void setDate(TDateTime date);

  // The date the text holds, or an invalid QDate.
  QDate date() const;

  void showCalendar();

 private:
  void refreshDateLook();

  TColor validDateColor_ = clWindowText;
  bool saveTime_ = false;
  QStringList nomeSemana_;
};
