#include "ReportOutputDevices.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QPrinter>

namespace {
QPageLayout pageLayout(ReportOrientation orientation) {
  return QPageLayout(QPageSize(QPageSize::A4),
                     orientation == ReportOrientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}
}  // namespace

void ReportOutputDevices::setUp(QPdfWriter& writer, ReportOrientation orientation, const QString& title) {
  writer.setResolution(600);
  writer.setPageLayout(pageLayout(orientation));
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("ProducaoGeral"));
}

void ReportOutputDevices::setUp(QPrinter& printer, ReportOrientation orientation, const QString& title) {
  printer.setFullPage(true);
  printer.setPageLayout(pageLayout(orientation));
  printer.setDocName(title);
  printer.setCreator(QStringLiteral("ProducaoGeral"));
}
