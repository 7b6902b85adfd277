#pragma once

#include "PageCanvas.h"
#include "PdfWriter.h"

#include <QPainter>

#include <memory>
#include <vector>

class QPagedPaintDevice;

// Where the pages of a run go. A page is begun, drawn on the canvas handed back, and ended; a
// canvas that draws nothing means the page is only being counted.
class PageTarget {
 public:
  virtual ~PageTarget() = default;
  virtual std::unique_ptr<PageCanvas> beginPage() = 0;
  virtual void endPage() = 0;
};

class CountingTarget : public PageTarget {
 public:
  std::unique_ptr<PageCanvas> beginPage() override { return std::make_unique<NullCanvas>(); }
  void endPage() override {}
};

// A printer: each page is sent on as soon as it is drawn. A printer's page range
// leaves the other pages out (they are still laid out, so the numbering stays right).
class PagedDeviceTarget : public PageTarget {
 public:
  // Pages from..to, 1-based; 0 for either end means no limit. Throws ReportError when the
  // device cannot paint.
  explicit PagedDeviceTarget(QPagedPaintDevice& device, int fromPage = 0, int toPage = 0);
  ~PagedDeviceTarget() override;
  std::unique_ptr<PageCanvas> beginPage() override;
  void endPage() override {}
  void finish();  // ends painting, which writes out what the device still holds

 private:
  QPagedPaintDevice& device_;
  QPainter painter_;
  int from_;
  int to_;
  int page_ = 0;
  bool first_ = true;
};

// Our PDF writer: each page is written out as soon as it ends.
class PdfTarget : public PageTarget {
 public:
  PdfTarget(PdfWriter& writer, const QSizeF& pageSizePt) : writer_(writer), size_(pageSizePt) {}
  std::unique_ptr<PageCanvas> beginPage() override { return writer_.beginPage(size_); }
  void endPage() override { writer_.endPage(); }

 private:
  PdfWriter& writer_;
  QSizeF size_;
};

// Pages as recorded drawing, replayed at any zoom (the page the preview shows, the pages a find looks through).
class RecordingTarget : public PageTarget {
 public:
  std::unique_ptr<PageCanvas> beginPage() override;
  void endPage() override {}
  std::vector<RecordedPage> takePages() { return std::move(pages_); }

 private:
  std::vector<RecordedPage> pages_;
};
