#include "PageTarget.h"

#include "ReportError.h"

#include <QPagedPaintDevice>

PagedDeviceTarget::PagedDeviceTarget(QPagedPaintDevice& device, int fromPage, int toPage)
    : device_(device), from_(fromPage), to_(toPage) {
  if (!painter_.begin(&device_)) {
    qWarning("report output: the paint device refused to start");
    throw ReportError(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
  }
}

PagedDeviceTarget::~PagedDeviceTarget() {
  if (painter_.isActive()) painter_.end();
}

QPainter* PagedDeviceTarget::beginPage() {
  ++page_;
  if ((from_ > 0 && page_ < from_) || (to_ > 0 && page_ > to_)) return nullptr;
  if (!first_ && !device_.newPage()) {
    qWarning("report output: the paint device refused a new page");
    throw ReportError(QStringLiteral("Não foi possível iniciar uma nova página do relatório."));
  }
  first_ = false;
  return &painter_;
}

void PagedDeviceTarget::finish() {
  if (painter_.isActive() && !painter_.end()) throw ReportError(QStringLiteral("Não foi possível concluir a saída do relatório."));
}

QPainter* PictureTarget::beginPage() {
  pages_.emplace_back();
  painter_.begin(&pages_.back());
  painter_.setRenderHint(QPainter::Antialiasing);
  return &painter_;
}

void PictureTarget::endPage() { painter_.end(); }
