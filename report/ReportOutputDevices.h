#pragma once

#include "ReportDefinition.h"

#include <QString>

class QPdfWriter;
class QPrinter;

// The one page setup of every paged output: A4 in the report's orientation, the whole sheet
// (the band renderer keeps its own margins) and the title in the document's properties.
namespace ReportOutputDevices {
void setUp(QPdfWriter& writer, ReportOrientation orientation, const QString& title);
void setUp(QPrinter& printer, ReportOrientation orientation, const QString& title);
}
