#pragma once

#include "FilterSetStore.h"
#include "ReportDefinition.h"
#include "ReportRunner.h"

class QWidget;
class TfrmDadosGerRel;

// What a line of a report opens: a report of the same screen with the filters narrowed to that
// line, given as the values a person would type (the report's title under cbbReportNames).
struct LineTarget {
  QList<FilterValue> values;
};

// Opening a line of a preview: the screen's filters are set to the line's target as typed (its
// checks run), the target report runs into a preview of its own on top of the one the line was
// in, and the screen's filters go back to what they were, so that the next report the user
// starts from the screen is the one they had set up.
namespace ReportLineDrill {
void open(TfrmDadosGerRel& form, const ReportDefinition& definition, const ReportLine& line, QWidget* preview);
}
