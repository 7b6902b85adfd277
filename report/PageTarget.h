#pragma once

#include <QPainter>
#include <QPicture>

#include <vector>

class QPagedPaintDevice;

// Where the pages of a run go. A page is begun, drawn with the painter handed back, and ended;
// a null painter means the pages are only being counted.
class PageTarget {
 public:
  virtual ~PageTarget() = default;
  virtual QPainter* beginPage() = 0;
  virtual void endPage() = 0;
};

class CountingTarget : public PageTarget {
 public:
  QPainter* beginPage() override { return nullptr; }
  void endPage() override {}
};

// A PDF writer or a printer: each page is sent on as soon as it is drawn. A printer's page range
// leaves the other pages out (they are still laid out, so the numbering stays right).
class PagedDeviceTarget : public PageTarget {
 public:
  // Pages from..to, 1-based; 0 for either end means no limit. Throws ReportError when the
  // device cannot paint.
  explicit PagedDeviceTarget(QPagedPaintDevice& device, int fromPage = 0, int toPage = 0);
  ~PagedDeviceTarget() override;
  QPainter* beginPage() override;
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

// The preview keeps its pages as pictures and replays them at any zoom.
class PictureTarget : public PageTarget {
 public:
  QPainter* beginPage() override;
  void endPage() override;
  std::vector<QPicture> takePages() { return std::move(pages_); }

 private:
  std::vector<QPicture> pages_;
  QPainter painter_;
};
