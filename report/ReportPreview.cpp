#include "ReportPreview.h"

#include "AtomicOutputFile.h"
#include "EventGuard.h"
#include "PageComposer.h"
#include "PdfWriter.h"
#include "ReportDialogs.h"
#include "ReportError.h"
#include "ReportOutputDevices.h"

#include <QComboBox>
#include <QIcon>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
struct ZoomChoice {
  const char* text;
  double factor;  // 0: fit the width, -1: fit the page
};
constexpr ZoomChoice kZooms[] = {{"50%", 0.5},   {"75%", 0.75}, {"100%", 1.0},
                                 {"125%", 1.25}, {"150%", 1.5}, {"200%", 2.0},
                                 {"Largura da página", 0}, {"Página inteira", -1}};
constexpr int kDefaultZoom = 6;  // the page's width
}  // namespace

// Draws the current page on white paper, at the zoom's size.
class ReportPreview::PageView : public QWidget {
 public:
  PageView(ReportPreview& preview, QWidget* parent) : QWidget(parent), preview_(preview) {
    setObjectName(QStringLiteral("pagPreview"));
    setAccessibleName(QStringLiteral("Página do relatório"));
  }

  QSizeF pagePixels(double zoom) const {
    const QSizeF points = PageComposer::pageSize(preview_.orientation_);
    return points * (logicalDpiX() / 72.0) * zoom;
  }

  void refresh() {
    setFixedSize(pagePixels(preview_.zoom_).toSize() + QSize(2 * kBorder, 2 * kBorder));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().dark());
    const QRectF paper(kBorder, kBorder, width() - 2 * kBorder, height() - 2 * kBorder);
    p.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 60));
    p.fillRect(paper, Qt::white);
    if (preview_.pages_.empty()) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(paper.topLeft());
    PainterCanvas canvas(p, preview_.zoom_);
    preview_.pages_[static_cast<size_t>(preview_.current_)].replay(canvas);
  }

 private:
  static constexpr int kBorder = 12;
  ReportPreview& preview_;
};

ReportPreview::ReportPreview(const QString& title, std::vector<RecordedPage> pages, ReportOrientation orientation,
                             std::shared_ptr<ReportDialogs> dialogs, QWidget* parent, const QDateTime& issuedAt)
    : QDialog(parent),
      title_(title),
      pages_(std::move(pages)),
      orientation_(orientation),
      dialogs_(std::move(dialogs)),
      issuedAt_(issuedAt) {
  setObjectName(QStringLiteral("frmVisualizacao"));
  setWindowTitle(QStringLiteral("Visualização - ") + title_);
  setSizeGripEnabled(true);
  resize(1000, 760);

  auto* bar = new QHBoxLayout;
  auto button = [this, bar](const char* name, const QString& text, QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setIcon(style()->standardIcon(icon));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  btnPrimeira_ = button("btnPrimeira", QStringLiteral("Primeira página"), QStyle::SP_MediaSkipBackward);
  btnAnterior_ = button("btnAnterior", QStringLiteral("Página anterior"), QStyle::SP_MediaSeekBackward);
  lblPagina_ = new QLabel(this);
  lblPagina_->setObjectName(QStringLiteral("lblPagina"));
  lblPagina_->setMinimumWidth(110);
  lblPagina_->setAlignment(Qt::AlignCenter);
  bar->addWidget(lblPagina_);
  btnProxima_ = button("btnProxima", QStringLiteral("Próxima página"), QStyle::SP_MediaSeekForward);
  btnUltima_ = button("btnUltima", QStringLiteral("Última página"), QStyle::SP_MediaSkipForward);
  bar->addSpacing(16);
  auto* lblZoom = new QLabel(QStringLiteral("Zoom"), this);
  bar->addWidget(lblZoom);
  cbbZoom_ = new QComboBox(this);
  cbbZoom_->setObjectName(QStringLiteral("cbbZoom"));
  cbbZoom_->setAccessibleName(QStringLiteral("Zoom"));
  lblZoom->setBuddy(cbbZoom_);
  for (const ZoomChoice& z : kZooms) cbbZoom_->addItem(QString::fromUtf8(z.text));
  bar->addWidget(cbbZoom_);
  bar->addStretch();
  auto* btnImprimir = button("btnImprimir", QStringLiteral("Imprimir..."), QStyle::SP_FileIcon);
  btnImprimir->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), btnImprimir->icon()));
  btnImprimir->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* btnSalvarPdf = button("btnSalvarPdf", QStringLiteral("Salvar PDF..."), QStyle::SP_DriveFDIcon);
  btnSalvarPdf->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  auto* btnFechar = button("btnFechar", QStringLiteral("Fechar"), QStyle::SP_DialogCloseButton);
  btnFechar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("scrPaginas"));
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  view_ = new PageView(*this, scroll_);
  scroll_->setWidget(view_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(bar);
  layout->addWidget(scroll_, 1);

  connect(btnPrimeira_, &QToolButton::clicked, this, [this] { showPage(1); });
  connect(btnAnterior_, &QToolButton::clicked, this, [this] { showPage(currentPage() - 1); });
  connect(btnProxima_, &QToolButton::clicked, this, [this] { showPage(currentPage() + 1); });
  connect(btnUltima_, &QToolButton::clicked, this, [this] { showPage(pageCount()); });
  connect(cbbZoom_, &QComboBox::activated, this, [this](int index) { zoomChosen(index); });
  EventGuard::connect(btnImprimir, &QToolButton::clicked, this, "ReportPreview::print", [this](bool) { print(); });
  EventGuard::connect(btnSalvarPdf, &QToolButton::clicked, this, "ReportPreview::savePdf", [this](bool) { savePdf(); });
  connect(btnFechar, &QToolButton::clicked, this, &QDialog::close);

  cbbZoom_->setCurrentIndex(kDefaultZoom);
  fitWidth();
  updateControls();
}

ReportPreview::~ReportPreview() = default;

QString ReportPreview::pageLabelText() const { return QStringLiteral("Página %1 de %2").arg(currentPage()).arg(pageCount()); }

void ReportPreview::showPage(int page) {
  current_ = std::clamp(page, 1, std::max(1, pageCount())) - 1;
  scroll_->verticalScrollBar()->setValue(0);
  updateControls();
  view_->update();
}

void ReportPreview::setZoom(double factor) {
  zoom_ = std::clamp(factor, 0.1, 8.0);
  view_->refresh();
}

void ReportPreview::fitWidth() {
  const double available = scroll_->viewport()->width() - 30;
  setZoom(available / view_->pagePixels(1.0).width());
}

void ReportPreview::fitPage() {
  const QSizeF page = view_->pagePixels(1.0);
  const QSize viewport = scroll_->viewport()->size() - QSize(30, 30);
  setZoom(std::min(viewport.width() / page.width(), viewport.height() / page.height()));
}

void ReportPreview::zoomChosen(int index) {
  const double factor = kZooms[index].factor;
  if (factor > 0)
    setZoom(factor);
  else if (factor == 0)
    fitWidth();
  else
    fitPage();
}

void ReportPreview::updateControls() {
  lblPagina_->setText(pageLabelText());
  btnPrimeira_->setEnabled(current_ > 0);
  btnAnterior_->setEnabled(current_ > 0);
  btnProxima_->setEnabled(currentPage() < pageCount());
  btnUltima_->setEnabled(currentPage() < pageCount());
}

void ReportPreview::replay(const std::vector<RecordedPage>& pages, QPagedPaintDevice& device, int from, int to) {
  QPainter painter;
  if (!painter.begin(&device)) throw ReportError(QStringLiteral("Não foi possível iniciar a impressão do relatório."));
  const int first = std::max(1, from);
  const int last = to > 0 ? std::min(to, static_cast<int>(pages.size())) : static_cast<int>(pages.size());
  for (int page = first; page <= last; ++page) {
    if (page > first && !device.newPage()) throw ReportError(QStringLiteral("Não foi possível iniciar uma nova página do relatório."));
    PainterCanvas canvas(painter);
    pages[static_cast<size_t>(page - 1)].replay(canvas);
  }
  if (!painter.end()) throw ReportError(QStringLiteral("Não foi possível concluir a saída do relatório."));
}

void ReportPreview::print() {
  QPrinter printer(QPrinter::HighResolution);
  ReportOutputDevices::setUp(printer, orientation_, title_);
  printer.setFromTo(1, pageCount());
  if (!dialogs_->setUpPrinter(this, printer)) return;
  replay(pages_, printer, printer.fromPage(), printer.toPage());
}

void ReportPreview::savePdf() {
  const QString path = dialogs_->chooseOutputFile(this, ReportOutput::Pdf, ReportDialogs::suggestedFileName(title_, ReportOutput::Pdf));
  if (path.isEmpty()) return;
  AtomicOutputFile file(path);
  PdfWriter writer(file.device(), title_, issuedAt_);
  const QSizeF size = PageComposer::pageSize(orientation_);
  for (const RecordedPage& page : pages_) {
    auto canvas = writer.beginPage(size);
    page.replay(*canvas);
    canvas.reset();
    writer.endPage();
  }
  writer.finish();
  file.commit();
}
