/*
 * Finds the date pairs of a container once, at construction, and watches their editors for the
 * shortcut key and the context menu. Both events, and the submenus made for other menus, go
 * through fillMenu, whose actions end in apply. The list of pairs is not refreshed and holds plain
 * pointers, so the editors must exist before this object is built and stay alive while it is used.
 */
#include "DateRangePresets.h"

#include "EventGuard.h"
#include "TDateEditPlus.h"

#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMenu>

QString DateRangePresets::keyName() { return QKeySequence(int(kModifier) | int(kKey)).toString(QKeySequence::NativeText); }

QList<DateRangePair> DateRangePresets::findPairs(QWidget* container) {
  QList<DateRangePair> pairs;
  // Group boxes are searched at any depth but editors only among direct children, so an outer box
  // does not claim the editors of a box nested in it.
  for (QGroupBox* group : container->findChildren<QGroupBox*>()) {
    const auto editors = group->findChildren<TDateEditPlus*>(Qt::FindDirectChildrenOnly);
    if (editors.size() != 2) continue;
    TDateEditPlus* a = editors.at(0);
    TDateEditPlus* b = editors.at(1);
    // Height decides first and the horizontal position only on a tie: an editor at x 200, y 10
    // comes before one at x 20, y 12.
    const bool aFirst = a->y() != b->y() ? a->y() < b->y() : a->x() <= b->x();
    pairs << DateRangePair{group, aFirst ? a : b, aFirst ? b : a};
  }
  return pairs;
}

void DateRangePresets::apply(const DateRangePair& pair, DatePreset preset, QDate today) {
  const DateRange range = DatePresets::rangeOf(preset, today, DatePresets::firstDayOfWeek(QLocale()));
  // The initial end is written and left before the final end is touched, so a handler called
  // directly by its Exit still sees the old final date. A disabled editor is skipped and keeps its
  // value.
  for (const auto& [editor, day] : {std::pair{pair.initial, range.from}, std::pair{pair.final, range.to}}) {
    if (!editor->isEnabled()) continue;
    editor->setText(day.toString(QStringLiteral("dd/MM/yyyy")));
    emit editor->Exit();
  }
}

void DateRangePresets::apply(const DateRangePair& pair, DatePreset preset) { apply(pair, preset, QDate::currentDate()); }

DateRangePresets::DateRangePresets(QWidget* container) : QObject(container), pairs_(findPairs(container)) {
  for (const DateRangePair& pair : std::as_const(pairs_))
    for (TDateEditPlus* editor : {pair.initial, pair.final}) {
      editor->installEventFilter(this);
      const QString hint = QStringLiteral("Tecla %1 escolhe um período.").arg(keyName());
      editor->setAccessibleDescription(editor->accessibleDescription().isEmpty() ? hint
                                                                                 : editor->accessibleDescription() + u' ' + hint);
    }
}

const DateRangePair* DateRangePresets::pairOf(QObject* editor) const {
  // The pointer returned points into pairs_, which stays valid because the list does not change
  // after construction.
  for (const DateRangePair& pair : pairs_)
    if (pair.initial == editor || pair.final == editor) return &pair;
  return nullptr;
}

void DateRangePresets::fillMenu(QMenu* menu, const DateRangePair& pair) {
  for (DatePreset preset : DatePresets::all()) {
    QAction* action = menu->addAction(DatePresets::menuText(preset));
    // The pair is captured by value, so the action does not depend on the caller's reference. The
    // current day is read when the action is triggered, not when the menu is filled.
    connect(action, &QAction::triggered, this, [pair, preset] { EventGuard::run("datePreset", [&] { apply(pair, preset); }); });
  }
}

QMenu* DateRangePresets::addMenu(QMenu* parent, const DateRangePair& pair) {
  QMenu* menu = parent->addMenu(QStringLiteral("Período: ") + pair.group->title());
  menu->setObjectName(QStringLiteral("mnuPeriodo_") + pair.group->objectName());
  fillMenu(menu, pair);
  // One enabled editor is enough, since apply skips the other.
  menu->setEnabled(pair.initial->isEnabled() || pair.final->isEnabled());
  return menu;
}

void DateRangePresets::popUp(const DateRangePair& pair, TDateEditPlus* at) {
  // The menu can live on the stack because exec returns only after it has closed.
  QMenu menu(at);
  menu.setObjectName(QStringLiteral("mnuPeriodo"));
  menu.setTitle(QStringLiteral("Período"));
  menu.setAccessibleName(QStringLiteral("Período: ") + pair.group->title());
  fillMenu(&menu, pair);
  menu.exec(at->mapToGlobal(QPoint(0, at->height())));
}

bool DateRangePresets::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ContextMenu) return false;
  const DateRangePair* pair = pairOf(watched);
  if (!pair) return false;
  TDateEditPlus* editor = pair->initial == watched ? pair->initial : pair->final;
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers must match exactly, so Ctrl+Shift+F2 falls through to the editor, as does the
    // key on a disabled editor.
    if (key->key() == kKey && key->modifiers() == kModifier && editor->isEnabled()) {
      popUp(*pair, editor);
      return true;
    }
  } else if (event->type() == QEvent::ContextMenu) {
    const auto* context = static_cast<QContextMenuEvent*>(event);
    // The standard menu is created anew for each event and belongs to the caller, hence the
    // unique_ptr. Returning true afterwards keeps the editor from opening its own menu as well.
    std::unique_ptr<QMenu> menu(editor->createStandardContextMenu());
    menu->addSeparator();
    QMenu* periods = menu->addMenu(QStringLiteral("Período (%1)").arg(keyName()));
    periods->setObjectName(QStringLiteral("mnuPeriodo"));
    fillMenu(periods, *pair);
    menu->exec(context->globalPos());
    return true;
  }
  return false;
}
