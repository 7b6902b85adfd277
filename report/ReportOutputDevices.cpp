/*
 * Gives a printer the report's page, document name and creator.
 */
#include "ReportOutputDevices.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace {
QPageLayout pageLayout(ReportOrientation orientation) {
  return QPageLayout(QPageSize(QPageSize::A4),
                     orientation == ReportOrientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}
}  // namespace

void ReportOutputDevices::setUp(QPrinter& printer, ReportOrientation orientation, const QString& title) {
  // Full page mode and the zero margins go together: positions then count from the sheet's corner,
  // not from the corner of the printable area.
  printer.setFullPage(true);
  printer.setPageLayout(pageLayout(orientation));
  printer.setDocName(title);
  printer.setCreator(QStringLiteral("ProducaoGeral"));
}
