#pragma once

#include <QKeySequence>
#include <QString>

// The one key that opens a control's look-up from the keyboard: the search of a search
// button's associated control, the calendar of a date editor. Both buttons are skipped by Tab.
namespace LookupKey {
inline constexpr Qt::Key key = Qt::Key_F2;
inline QString name() { return QKeySequence(key).toString(QKeySequence::NativeText); }
}  // namespace LookupKey
