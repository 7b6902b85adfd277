/*
 * Replays a line's target values on the screen and runs the report, while a scope guard puts the
 * earlier filters back even when the run throws.
 */
#include "ReportLineDrill.h"

#include "EAbort.h"
#include "FilterSnapshot.h"
#include "TfrmDadosGerRel.h"

void ReportLineDrill::open(TfrmDadosGerRel& form, const ReportDefinition& definition, const ReportLine& line, QWidget* preview) {
  const std::optional<LineTarget> target = form.lineTarget(definition, line);
  if (!target) return;
  const QList<FilterValue> before = FilterSnapshot::capture(form);
  struct Restore {
    TfrmDadosGerRel& form;
    const QList<FilterValue>& values;
    ~Restore() {
      // An exception leaving this destructor during unwinding would end the program.
      try {
        FilterSnapshot::replay(form, values);
      } catch (...) {
      }
      // Cleared last because runSelectedReport() still reads it after the run.
      form.rpddPadrao->openedFrom = nullptr;
    }
  } restore{form, before};
  FilterSnapshot::replay(form, target->values);
  form.rpddPadrao->openedFrom = preview;
  form.runSelectedReport(ReportOutput::Preview);
}
