#pragma once

#include "DatePresets.h"

#include <QList>
#include <QObject>
#include <QString>

class QGroupBox;
class QMenu;
class TDateEditPlus;

// A date-range pair of a report screen: a group box holding an initial and a final date editor.
struct DateRangePair {
  QGroupBox* group = nullptr;
  TDateEditPlus* initial = nullptr;
  TDateEditPlus* final = nullptr;
};

// The date presets on every date-range pair of a screen: Shift+F2 in either editor of a pair (F2
// opens the calendar) and the editors' context menu offer the periods; choosing one writes both
// ends as typed text and leaves each editor as the user would, so the screen's exit checks run.
class DateRangePresets : public QObject {
  Q_OBJECT

 public:
  static constexpr Qt::Key kKey = Qt::Key_F2;
  static constexpr Qt::KeyboardModifier kModifier = Qt::ShiftModifier;
  static QString keyName();

  // The pairs of the group boxes inside the container: a box with exactly two date editors of
  // its own, the upper (or left) one the initial end.
  static QList<DateRangePair> findPairs(QWidget* container);

  // Writes the period of the preset, as seen from today in the user's locale, into the pair.
  static void apply(const DateRangePair& pair, DatePreset preset, QDate today);
  static void apply(const DateRangePair& pair, DatePreset preset);

  explicit DateRangePresets(QWidget* container);
  const QList<DateRangePair>& pairs() const { return pairs_; }

  // A menu of the presets for the pair, titled with the pair's group.
  QMenu* addMenu(QMenu* parent, const DateRangePair& pair);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const DateRangePair* pairOf(QObject* editor) const;
  void fillMenu(QMenu* menu, const DateRangePair& pair);
  void popUp(const DateRangePair& pair, TDateEditPlus* at);

  QList<DateRangePair> pairs_;
};
