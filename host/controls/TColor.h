#pragma once

#include <QColor>

class QWidget;

// The platform's colour values: system colours carry the high bit and name a role of the
// palette; other values are plain $00BBGGRR colours.
using TColor = quint32;

constexpr TColor clScrollBar = 0x80000000;
constexpr TColor clWindow = 0x80000005;
constexpr TColor clBtnFace = 0x8000000F;
constexpr TColor clInfoBk = 0x80000018;
constexpr TColor clBlue = 0x00FF0000;
constexpr TColor clWindowText = 0x80000008;

namespace Colors {
QColor toQColor(TColor color);
// Paints an editor's or a control's background in the colour and remembers the value.
void setColor(QWidget* control, TColor color);
TColor color(const QWidget* control);
}  // namespace Colors
