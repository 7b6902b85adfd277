#pragma once

#include "PageCanvas.h"
#include "ReportDefinition.h"

#include <QDateTime>
#include <QDialog>
#include <QSizeF>

#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QPagedPaintDevice;
class QScrollArea;
class QToolButton;
class ReportDialogs;

// The preview window of a run: one page at a time, with navigation, zoom, printing and saving
// as PDF. It holds the pages as recorded drawing, which replays on a printer or in a PDF exactly
// as a direct run draws it.
class ReportPreview : public QDialog {
  Q_OBJECT

 public:
  ReportPreview(const QString& title, std::vector<RecordedPage> pages, ReportOrientation orientation,
                std::shared_ptr<ReportDialogs> dialogs, QWidget* parent, const QDateTime& issuedAt);
  ~ReportPreview() override;

  int pageCount() const { return static_cast<int>(pages_.size()); }
  int currentPage() const { return current_ + 1; }  // 1-based
  double zoom() const { return zoom_; }
  QString pageLabelText() const;

  void showPage(int page);  // 1-based, clamped
  void setZoom(double factor);
  void fitWidth();
  void fitPage();
  void print();
  void savePdf();

  // Draws the pages from..to (1-based, inclusive) on a printer set to the page size.
  static void replay(const std::vector<RecordedPage>& pages, QPagedPaintDevice& device, int from, int to);

 private:
  class PageView;
  void updateControls();
  void zoomChosen(int index);

  QString title_;
  std::vector<RecordedPage> pages_;
  ReportOrientation orientation_;
  std::shared_ptr<ReportDialogs> dialogs_;
  QDateTime issuedAt_;
  int current_ = 0;
  double zoom_ = 1.0;

  PageView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QToolButton* btnPrimeira_ = nullptr;
  QToolButton* btnAnterior_ = nullptr;
  QToolButton* btnProxima_ = nullptr;
  QToolButton* btnUltima_ = nullptr;
  QLabel* lblPagina_ = nullptr;
  QComboBox* cbbZoom_ = nullptr;
};
