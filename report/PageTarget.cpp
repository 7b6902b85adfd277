/*
 * Supplies canvases for a paint device, with null canvases for pages outside its range, and for
 * recorded pages. The device's painter runs from construction to finish(), which throws when
 * painting cannot be ended.
 */
#include "PageTarget.h"

#include "ReportError.h"

#include <QPagedPaintDevice>

PagedDeviceTarget::PagedDeviceTarget(QPagedPaintDevice& device, int fromPage, int toPage)
    : device_(device), from_(fromPage), to_(toPage) {
  if (!painter_.begin(&device_)) {
    qWarning("report output: the paint device refused to start");
    throw ReportError(QStringLiteral("cannot start printing the report"),
                      QStringLiteral("Não foi possível iniciar a impressão do relatório."));
  }
}

PagedDeviceTarget::~PagedDeviceTarget() {
  if (painter_.isActive()) painter_.end();
}

std::unique_ptr<PageCanvas> PagedDeviceTarget::beginPage() {
  ++page_;
  if ((from_ > 0 && page_ < from_) || (to_ > 0 && page_ > to_)) return std::make_unique<NullCanvas>();
  // Painting starts on a page already there, so only later printed pages ask for one: for the
  // range 3 to 5, page 3 uses it and page 4 calls newPage().
  if (!first_ && !device_.newPage()) {
    qWarning("report output: the paint device refused a new page");
    throw ReportError(QStringLiteral("cannot start a new page of the report"),
                      QStringLiteral("Não foi possível iniciar uma nova página do relatório."));
  }
  first_ = false;
  return std::make_unique<PainterCanvas>(painter_);
}

void PagedDeviceTarget::finish() {
  if (painter_.isActive() && !painter_.end())
    throw ReportError(QStringLiteral("cannot finish the report's output"),
                      QStringLiteral("Não foi possível concluir a saída do relatório."));
}

std::unique_ptr<PageCanvas> RecordingTarget::beginPage() {
  // Growing the vector can move earlier pages, so the previous canvas must be done by now.
  pages_.emplace_back();
  return std::make_unique<RecordingCanvas>(pages_.back());
}
