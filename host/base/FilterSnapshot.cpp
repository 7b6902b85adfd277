/*
 * Turns the filters of a report screen into a flat list of name and text pairs and plays such a
 * list back. Replay handles the report entries first, wherever they stand, then applies the rest
 * in list order, so each value meets the state the earlier ones left. Names that fit neither a
 * usable control nor a held filter are returned as unknown.
 */
#include "FilterSnapshot.h"

#include "EAbort.h"
#include "TEdit.h"
#include "TfrmDadosGerRel.h"

#include <QRadioButton>

namespace {
const QString kReport = QStringLiteral("cbbReportNames");

// Replay finds editors by name, so one without a name could not be restored.
bool typedInto(const TEdit* edit) { return !edit->objectName().isEmpty() && !edit->isReadOnly(); }

// A value the screen refuses ends in its own message; the next value is typed all the same.
void survive(const std::function<void()>& step) {
  // Only EAbort is absorbed; any other exception ends the replay.
  try {
    step();
  } catch (const EAbort&) {
  }
}
}  // namespace

QList<FilterValue> FilterSnapshot::capture(const TfrmDadosGerRel& form, Scope scope) {
  QList<FilterValue> values;
  const bool typed = scope == Scope::Typed;
  if (typed) values << FilterValue{kReport, form.cbbReportNames->currentText()};
  for (const QRadioButton* button : form.grbDadosRel->findChildren<QRadioButton*>()) {
    if (button->objectName().isEmpty()) continue;
    // The typed scope leaves out unchecked buttons; the defaults scope also writes them as 0, so
    // that replay can clear them.
    if (typed && button->isChecked()) values << FilterValue{button->objectName(), QStringLiteral("1")};
    if (!typed) values << FilterValue{button->objectName(), button->isChecked() ? QStringLiteral("1") : QStringLiteral("0")};
  }
  for (const auto& [name, value] : form.heldFilters()) values << FilterValue{name, value};
  for (const TEdit* edit : form.grbDadosRel->findChildren<TEdit*>()) {
    if (!typedInto(edit)) continue;
    if (typed && !edit->isEnabled()) continue;
    values << FilterValue{edit->objectName(), edit->Text()};
  }
  return values;
}

FilterSnapshot::Outcome FilterSnapshot::replay(TfrmDadosGerRel& form, const QList<FilterValue>& values) {
  Outcome outcome;
  QList<const FilterValue*> pending;
  for (const FilterValue& value : values) {
    if (value.control != kReport) {
      pending << &value;
      continue;
    }
    const int index = form.cbbReportNames->findText(value.text);
    if (index < 0) {
      outcome.unknown << QStringLiteral("relatório \"%1\"").arg(value.text);
      continue;
    }
    form.cbbReportNames->setCurrentIndex(index);
  }
  // Painting now runs the combo's drawing handler at once; left to the next paint event, it would
  // come after the values below were set.
  form.cbbReportNames->grab();  // the screen configures its filters for the report it draws

  for (const FilterValue* value : std::as_const(pending)) {
    QWidget* control = form.grbDadosRel->findChild<QWidget*>(value->control);
    if (auto* button = qobject_cast<QRadioButton*>(control)) {
      // Asked at this moment and not beforehand, since an earlier value may have enabled or
      // disabled the button.
      if (!button->isEnabled()) continue;
      // A click runs the screen's click handlers, which setChecked() would not.
      if (value->text == u"1") survive([&] { button->click(); });
      if (value->text == u"0" && button->isChecked()) button->setChecked(false);
    } else if (auto* edit = qobject_cast<TEdit*>(control); edit && typedInto(edit)) {
      if (!edit->isEnabled()) {
        // The report keeps this editor closed; only an empty text (the screen's default) goes in.
        if (value->text.trimmed().isEmpty()) edit->setText(value->text);
        continue;
      }
      edit->setText(value->text);
      // Setting the text moves no focus, so the exit event is raised by hand to run the editor's
      // checks.
      survive([&] { emit edit->Exit(); });
    } else if (!form.restoreHeldFilter(value->control, value->text)) {
      outcome.unknown << value->control;
    }
  }
  return outcome;
}
