#pragma once

#include "ReportDefinition.h"

#include <QString>

class QPrinter;

// The printer's page setup: A4 in the report's orientation, the whole sheet (the band renderer
// keeps its own margins) and the title as the document's name.
namespace ReportOutputDevices {
void setUp(QPrinter& printer, ReportOrientation orientation, const QString& title);
}
