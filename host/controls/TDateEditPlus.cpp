/*
 * Edits a date as masked text, which is the only place the date is held: date() parses it on each
 * call, and the checks, the look and the calendar all start from there. Each change of the text
 * refreshes colour and tooltip through textChanged. Button and look-up key both open the calendar
 * under EventGuard::run, and a chosen day comes back through setText like any other change.
 */
#include "TDateEditPlus.h"

#include "Consiste.h"
#include "EventGuard.h"
#include "LookupKey.h"

#include <QAction>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The button's picture: a calendar sheet marked 12 above a downward arrow.
QIcon calendarIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(40, 40, 40));
  p.setBrush(Qt::white);
  p.drawRect(2, 0, 11, 10);
  p.fillRect(3, 1, 10, 2, QColor(200, 30, 30));
  QFont font = p.font();
  font.setPixelSize(7);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(2, 3, 12, 7), Qt::AlignCenter, QStringLiteral("12"));
  p.setBrush(QColor(40, 40, 40));
  const QPoint arrow[] = {{4, 12}, {11, 12}, {7, 15}};
  p.drawPolygon(arrow, 3);
  return QIcon(pixmap);
}

}  // namespace

TDateEditPlus::TDateEditPlus(QWidget* parent) : TMaskEdit(parent) {
  // The literals stay in Text(), and date() depends on that: its dd/MM/yyyy pattern expects the
  // slashes.
  setEditMask(QStringLiteral("!99/99/0000;1;_"));
  static const QIcon icon = calendarIcon();
  QAction* drop = addAction(icon, QLineEdit::TrailingPosition);
  drop->setObjectName(QStringLiteral("actCalendario"));
  drop->setToolTip(QStringLiteral("Calendário (%1)").arg(LookupKey::name()));
  connect(drop, &QAction::triggered, this, [this] { EventGuard::run("calendar", [this] { showCalendar(); }); });
  setAccessibleDescription(QStringLiteral("Tecla %1 abre o calendário.").arg(LookupKey::name()));
  // The editor draws the action as a button of its own; that button is what a screen reader meets.
  for (auto* button : findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) {
    // Other buttons inside the editor keep their own names.
    if (button->defaultAction() != drop) continue;
    button->setAccessibleName(QStringLiteral("Calendário"));
    button->setAccessibleDescription(QStringLiteral("Tecla %1 no campo de data abre o calendário.").arg(LookupKey::name()));
  }
  connect(this, &QLineEdit::textChanged, this, [this] { refreshDateLook(); });
}

void TDateEditPlus::setValidDateColor(TColor color) {
  validDateColor_ = color;
  refreshDateLook();
}

QDate TDateEditPlus::date() const { return QDate::fromString(Text(), QStringLiteral("dd/MM/yyyy")); }

void TDateEditPlus::CheckValidDate() {
  // An untouched editor passes, since an empty date is allowed here; 31/02/2024 is filled in but
  // no date, so it gets the message.
  if (Consiste::EmptyString(Text()) || date().isValid()) return;
  setFocus(Qt::OtherFocusReason);
  Consiste::MensErro(QStringLiteral("'%1' não é uma data válida.").arg(Text().trimmed()), true);
}

TDateTime TDateEditPlus::GetDate() const {
  const QDate d = date();
  // 31/02/2024 gives 0 just as an empty editor does; CheckValidDate is what tells the two apart.
  return d.isValid() ? DateTimeConv::fromDate(d) : 0.0;
}

void TDateEditPlus::setDate(TDateTime value) { setText(DateTimeConv::toDate(value).toString(QStringLiteral("dd/MM/yyyy"))); }

void TDateEditPlus::refreshDateLook() {
  const QDate d = date();
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, d.isValid() ? Colors::toQColor(validDateColor_) : Colors::toQColor(clWindowText));
  setPalette(palette);
  // dayOfWeek() runs from Monday 1 to Sunday 7, so the remainder puts Sunday at 0 and Saturday at
  // 6, the order nomeSemana_ must have. A list too short for the day gives no tooltip.
  const int weekday = d.isValid() ? d.dayOfWeek() % 7 : -1;  // Sunday first
  setToolTip(weekday >= 0 && weekday < nomeSemana_.size() ? nomeSemana_.at(weekday) : QString());
}

void TDateEditPlus::keyPressEvent(QKeyEvent* event) {
  if (event->key() == LookupKey::key && event->modifiers() == Qt::NoModifier) {
    EventGuard::run("calendar", [this] { showCalendar(); });
    return;
  }
  TMaskEdit::keyPressEvent(event);
}

void TDateEditPlus::showCalendar() {
  // A read-only editor still receives key presses, so the test belongs here, where both ways in
  // meet.
  if (!isEnabled() || isReadOnly()) return;
  auto* popup = new QFrame(this, Qt::Popup);
  // Each opening builds a new popup, which frees itself and the calendar in it on closing.
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setObjectName(QStringLiteral("calendarPopup"));
  popup->setAccessibleName(QStringLiteral("Calendário"));
  auto* layout = new QVBoxLayout(popup);
  layout->setContentsMargins(1, 1, 1, 1);
  auto* calendar = new QCalendarWidget(popup);
  calendar->setObjectName(QStringLiteral("calendar"));
  calendar->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
  calendar->setFirstDayOfWeek(Qt::Sunday);
  calendar->setGridVisible(true);
  calendar->setAccessibleName(accessibleName().isEmpty() ? QStringLiteral("Calendário") : accessibleName());
  // Set after the first day of the week: the widget does not move its highlight when the week
  // starts on another day, so a date set before would be highlighted one cell off the date that
  // Enter inserts.
  calendar->setSelectedDate(date().isValid() ? date() : QDate::currentDate());
  layout->addWidget(calendar);
  connect(calendar, &QCalendarWidget::activated, popup, [this, popup](QDate chosen) {
    setText(chosen.toString(QStringLiteral("dd/MM/yyyy")));
    popup->close();
    // TEdit selects the whole text only for the Tab reasons, so the inserted date is left
    // unselected.
    setFocus(Qt::PopupFocusReason);
  });
  // One click on a day is enough to choose it, as Enter is.
  connect(calendar, &QCalendarWidget::clicked, calendar, &QCalendarWidget::activated);
  popup->move(mapToGlobal(QPoint(0, height())));
  popup->show();
  calendar->setFocus();
}
