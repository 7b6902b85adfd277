/*
 * Translates platform colour values to Qt colours and paints controls with them. The value itself
 * is kept in a dynamic property of the control, so color() returns a system colour as its number
 * and not as the RGB it was resolved to.
 */
#include "TColor.h"

#include <QApplication>
#include <QPalette>
#include <QVariant>
#include <QWidget>

namespace {
constexpr const char* kColorProperty = "erpColor";
}

QColor Colors::toQColor(TColor color) {
  // Red is the lowest byte: clBlue, 0x00FF0000, gives red 0, green 0, blue 255.
  if (!(color & 0x80000000u)) return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
  const QPalette palette = QApplication::palette();
  switch (color) {
    case clWindow: return palette.color(QPalette::Base);
    case clBtnFace: return palette.color(QPalette::Button);
    case clInfoBk: return palette.color(QPalette::ToolTipBase);
    case clWindowText: return palette.color(QPalette::Text);
    case clScrollBar: return palette.color(QPalette::Midlight);
    default: return palette.color(QPalette::Base);
  }
}

void Colors::setColor(QWidget* control, TColor color) {
  // The report combo re-applies its configuration on every repaint: a colour already set changes
  // nothing and must not make the control paint again.
  const QVariant current = control->property(kColorProperty);
  if (current.isValid() && current.value<TColor>() == color) return;
  control->setProperty(kColorProperty, QVariant::fromValue(color));
  QPalette palette = control->palette();
  const QColor c = toQColor(color);
  // Editors fill their background from Base, plain controls from Window, so both are set.
  palette.setColor(QPalette::Base, c);
  palette.setColor(QPalette::Window, c);
  control->setPalette(palette);
}

TColor Colors::color(const QWidget* control) {
  const QVariant v = control->property(kColorProperty);
  return v.isValid() ? v.value<TColor>() : clWindow;
}
