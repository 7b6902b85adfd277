#pragma once

#include "FilterSetStore.h"

#include <QStringList>

class TfrmDadosGerRel;

// The filters of a report screen as the user sees them, and the way back: the report chosen,
// the radio buttons checked, what the screen holds outside its controls (a list chosen in a
// dialog) and the texts of the editors the user can type into, each by component name.
namespace FilterSnapshot {

enum class Scope {
  Typed,     // what the user can change now: checked buttons and enabled editors, with the report
  Defaults,  // every button and editor as it stands, without the report: the screen's own defaults
};

QList<FilterValue> capture(const TfrmDadosGerRel& form, Scope scope = Scope::Typed);

struct Outcome {
  QStringList unknown;  // components the screen does not have (a set from another version)
};

// Puts the values back as a person would: picks the report (so that the screen configures its
// filters for it), clicks the buttons, restores the held filters and types each text into its
// editor and leaves it, so that the screen's checks and exit handlers run. A value the screen
// refuses leaves its message and the rest goes on; a control the report disables is skipped.
Outcome replay(TfrmDadosGerRel& form, const QList<FilterValue>& values);

}  // namespace FilterSnapshot
