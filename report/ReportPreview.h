#pragma once

#include "PageCanvas.h"
#include "ReportRunner.h"

#include <QDialog>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class ReportDialogs;
class RunProgress;
class SpooledReport;

// The preview window of a run: one page at a time, drawn from the spooled rows when it is shown,
// so only that page is held however long the report is. Navigation (buttons, PgUp/PgDn,
// Home/End, Ctrl+Home/Ctrl+End, the page field), zoom, find, printing and saving as PDF, XLSX
// or CSV with the run's filters; what it prints and saves is what a direct run produces.
class ReportPreview : public QDialog {
  Q_OBJECT

 public:
  using ProgressFactory = std::function<std::unique_ptr<RunProgress>(QWidget* parent)>;

  ReportPreview(std::shared_ptr<const SpooledReport> report, std::shared_ptr<ReportDialogs> dialogs, ProgressFactory progress,
                QWidget* parent);
  ~ReportPreview() override;

  int pageCount() const;
  int currentPage() const { return current_; }  // 1-based
  double zoom() const { return zoom_; }
  QString pageLabelText() const;
  // The box (in points on the page) of the text the last find stopped at, if it is on this page.
  std::optional<QRectF> highlightedBox() const;

  void showPage(int page);  // 1-based, clamped
  void setZoom(double factor);
  void fitWidth();
  void fitPage();
  // The number typed in the page field; a message when it names no page.
  void goToTypedPage();
  // Finds the text of the find field after (or before) the last hit, from page to page,
  // wrapping around; a message and nothing moves when the report does not hold it.
  void findNext();
  void findPrevious();
  void print();
  void savePdf() { saveAs(ReportOutput::Pdf); }
  void saveAs(ReportOutput output);

  // Opening a line (double click on it, or Ctrl+Enter on the text the find stopped at) hands it
  // to the handler, which shows what is behind it.
  void setLineOpened(std::function<void(const ReportLine&, QWidget* preview)> opened);
  // A window opened from a line of another: "Voltar" (Esc, Alt+Left) goes back to that one.
  void setOpenedFromLine(bool on);
  bool openedFromLine() const { return openedFromLine_; }
  // Opens the line at the point (in points on the page shown); false when no line is there.
  bool openLineAt(QPointF point);
  void openFoundLine();
  const RecordedPage& shownPage() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  class PageView;
  enum class ZoomMode { Fixed, PageWidth, WholePage };
  struct Hit {
    int page = 0;
    int index = -1;  // among the page's texts that hold the find
  };

  void buildWindow();
  void bindKeys();
  void updateControls();
  void zoomChosen(int index);
  void refit();
  RecordedPage renderPage(int page) const;
  std::vector<QRectF> hitsOn(const RecordedPage& page, const QString& folded) const;
  void find(bool forward);
  void nextPageOrDown();
  void previousPageOrUp();
  // Runs a long piece of work with the progress dialog; a close asked for meanwhile cancels
  // it and closes the window once it ended.
  void runBusy(const std::function<void(RunProgress*)>& work);

  std::shared_ptr<const SpooledReport> report_;
  std::shared_ptr<ReportDialogs> dialogs_;
  ProgressFactory progress_;
  int current_ = 1;
  double zoom_ = 1.0;
  ZoomMode zoomMode_ = ZoomMode::PageWidth;
  RecordedPage shown_;
  QString findText_;
  std::optional<Hit> hit_;
  std::vector<QRectF> hitBoxes_;  // the find's texts on the page shown
  bool busy_ = false;
  bool closeAsked_ = false;
  std::function<void(const ReportLine&, QWidget* preview)> lineOpened_;
  bool openedFromLine_ = false;
  QToolButton* btnFechar_ = nullptr;

  PageView* view_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QToolButton* btnPrimeira_ = nullptr;
  QToolButton* btnAnterior_ = nullptr;
  QToolButton* btnProxima_ = nullptr;
  QToolButton* btnUltima_ = nullptr;
  QLineEdit* edtPagina_ = nullptr;
  QLabel* lblPagina_ = nullptr;
  QComboBox* cbbZoom_ = nullptr;
  QLineEdit* edtLocalizar_ = nullptr;
};
