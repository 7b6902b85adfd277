#pragma once

#include "DateRangePresets.h"
#include "FilterSetStore.h"

#include <QObject>

#include <optional>

class QMenu;
class QToolButton;
class TfrmDadosGerRel;

// The "Filtros" button of a report screen's menu bar (Alt+F): save the filters under a name,
// apply a saved set, rename, delete, choose the set applied when the screen opens, the date
// presets of each date-range pair, and "Limpar filtros" back to the screen's own defaults.
// The screen opens with its default set, else with the filters of the user's last successful
// report run. When the store cannot be reached the screen works without saved sets and says so
// once; an action the user asks for says why it failed.
class FilterSetMenu : public QObject {
  Q_OBJECT

 public:
  explicit FilterSetMenu(TfrmDadosGerRel* form);

  // Whether screens opened from now on take their default or remembered filters, and remember
  // their runs (batch mode turns both off: a script's run must not depend on a person's screen).
  static void setRemembering(bool on);
  static bool remembering();

  QToolButton* button() const { return button_; }
  QMenu* menu() const { return menu_; }
  // The date presets of the screen's pairs; built by prepare().
  DateRangePresets& datePresets() { return *presets_; }

  // Called from the base screen's creation handler, once the descendant built its filters: finds
  // the date-range pairs, takes the screen's own defaults and, when the event loop next runs,
  // applies the filters the screen opens with.
  void prepare();

  // What the menu's entries do, each inside the caller's event guard.
  void saveAs();
  // Applies the saved set; false (with the message shown) when there is no such set.
  bool apply(const QString& name);
  void rename(const QString& name);
  void remove(const QString& name);
  void toggleDefault(const QString& name);
  void clear();

  // Called once the screen's own creation has run: applies the default set, else the remembered
  // filters.
  void applyAtOpen();
  // After a report ran to its end with the filters as they stand.
  void rememberRun();

 private:
  FilterSetStore& store();
  // Runs a store operation; a failure is shown and gives false. Quiet ones warn only once.
  bool attempt(const std::function<void()>& operation, bool quiet);
  std::optional<QString> askNewName(const QString& title, const QString& initial, const QString& keeping);
  void replay(const FilterSet& set);
  void rebuildMenu();

  TfrmDadosGerRel* form_;
  QToolButton* button_;
  QMenu* menu_;
  DateRangePresets* presets_ = nullptr;
  std::optional<FilterSetStore> store_;
  QList<FilterValue> defaults_;
  bool warned_ = false;
  QString lastName_;
};
