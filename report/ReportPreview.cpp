/*
 * Shows a spooled report page by page in a window, with zoom, find, printing and saving. Pages are
 * drawn on demand: showPage() records one page, the page view replays the recording when it
 * paints, and find, mouse clicks and the highlight work on the positions in that same recording.
 * Positions are kept in points and turned into pixels by the view alone. Printing, saving and a
 * find beyond the page shown go through runBusy(), which holds back a close until the work has
 * stopped. The rows are never read again from their source.
 */
#include "ReportPreview.h"

#include "EAbort.h"
#include "EventGuard.h"
#include "PageComposer.h"
#include "PageTarget.h"
#include "Prompts.h"
#include "ReportDialogs.h"
#include "ReportOutputDevices.h"
#include "RunProgress.h"
#include "SpooledReport.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <climits>

namespace {
struct ZoomChoice {
  const char* text;
  double factor;  // 0: fit the width, -1: fit the page
};
// The combo box is filled in this order and zoomChosen() looks the factor up by the chosen index,
// so a row added here needs no other change except to kDefaultZoom.
constexpr ZoomChoice kZooms[] = {
    {"50%", 0.5},          {"75%", 0.75}, {"100%", 1.0}, {"125%", 1.25}, {"150%", 1.5}, {"200%", 2.0}, {"Largura da página", 0},
    {"Página inteira", -1}};
// Counted from 0 in kZooms, so it must move when a choice is put in before it.
constexpr int kDefaultZoom = 6;  // the page's width
constexpr int kBorder = 12;      // the dark margin around the paper, in pixels

// What a find compares: without case and accents, so "acucar" finds "Açúcar".
QString folded(const QString& text) {
  // Decomposition splits "ç" into "c" and a combining cedilla; the loop drops the combining marks
  // and keeps the letters. A letter without a decomposition, such as "ø", stays as it is.
  const QString decomposed = text.normalized(QString::NormalizationForm_D);
  QString out;
  out.reserve(decomposed.size());
  for (const QChar c : decomposed)
    if (c.category() != QChar::Mark_NonSpacing) out += c;
  return out.toCaseFolded();
}

// Gives progress to the work and ends it once the window was asked to close.
class CloseAwareProgress : public RunProgress {
 public:
  // Keeps a reference to the window's flag, not its value, so a close asked for during the work is
  // seen at the next step. The inner progress may be null; the close check works without it.
  CloseAwareProgress(std::unique_ptr<RunProgress> inner, const bool& closeAsked)
      : inner_(std::move(inner)), closeAsked_(closeAsked) {}
  void phase(const QString& text, qint64 steps) override {
    if (inner_) inner_->phase(text, steps);
  }
  void advance(qint64 done) override {
    if (inner_) inner_->advance(done);
    // Checked after the inner progress was called, since showing progress may let the window take
    // the close event that sets the flag. Starting a phase does not check it, so work that reports
    // neither advance nor pulse cannot be stopped this way.
    if (closeAsked_) throw EAbort();
  }
  void pulse(qint64 done) override {
    if (inner_) inner_->pulse(done);
    if (closeAsked_) throw EAbort();
  }

 private:
  std::unique_ptr<RunProgress> inner_;
  const bool& closeAsked_;
};
}  // namespace

// Draws the page shown on white paper, at the zoom's size, with the find's hit marked.
class ReportPreview::PageView : public QWidget {
 public:
  PageView(ReportPreview& preview, QWidget* parent) : QWidget(parent), preview_(preview) {
    setObjectName(QStringLiteral("pagPreview"));
    setAccessibleName(QStringLiteral("Página do relatório"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held, and the descriptions
    // under the pointer would not show.
    setMouseTracking(true);
  }

  QSizeF pagePixels(double zoom) const {
    const QSizeF points = PageComposer::pageSize(preview_.report_->orientation());
    return points * scale(zoom);
  }
  // Pixels per point, with 72 points to the inch. On a 96 dpi screen at zoom 1.5 it is 96 / 72 *
  // 1.5 = 2.
  double scale(double zoom) const { return logicalDpiX() / 72.0 * zoom; }
  // A box in points on the page, in this widget's pixels.
  QRectF toView(const QRectF& box) const {
    // With a scale of 2, a box that starts 50 points from the left lands at 50 * 2 + 12 = 112
    // pixels. onPage() is the inverse, and the two must change together.
    const double s = scale(preview_.zoom_);
    return QRectF(box.left() * s + kBorder, box.top() * s + kBorder, box.width() * s, box.height() * s);
  }

  void refresh() {
    // The widget takes the size of the paper plus the border on both sides; the scroll area shows
    // its bars according to that size.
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
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The yellow goes on before the page is replayed, so the text stays readable on top of it. The
    // orange frame is drawn after the page, so that nothing on the page covers it.
    if (const auto box = preview_.highlightedBox()) p.fillRect(toView(*box), QColor(0xff, 0xe0, 0x40));
    p.save();
    p.translate(paper.topLeft());
    {
      // The painter is already moved to the paper's corner, so the recording draws from its own
      // origin. The inner block ends the canvas before the painter's state is restored.
      PainterCanvas canvas(p, preview_.zoom_);
      preview_.shown_.replay(canvas);
    }
    p.restore();
    if (const auto box = preview_.highlightedBox()) {
      p.setPen(QPen(QColor(0xd0, 0x70, 0x00), 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRect(toView(*box).adjusted(-1, -1, 1, 1));
    }
    if (hasFocus()) {
      p.setPen(QPen(palette().highlight().color(), 2));
      p.drawRect(rect().adjusted(1, 1, -1, -1));
    }
  }

  // A double click opens what is behind the line under the pointer; a chart's bar opens on a
  // click and says what it is while the pointer is over it.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    const QPointF point = onPage(event->position());
    EventGuard::run("ReportPreview::openLine", [&] { preview_.openLineAt(point); });
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    const ReportLine* line = preview_.shown_.lineAt(onPage(event->position()));
    // Only a line with a description opens on a single click. Other lines, other buttons and empty
    // places go on to the base class, and plain lines wait for a double click.
    if (event->button() != Qt::LeftButton || !line || line->description.isEmpty()) return QWidget::mouseReleaseEvent(event);
    const QPointF point = onPage(event->position());
    EventGuard::run("ReportPreview::openBar", [&] { preview_.openLineAt(point); });
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    const ReportLine* line = preview_.shown_.lineAt(onPage(event->position()));
    if (line && !line->description.isEmpty()) {
      QToolTip::showText(event->globalPosition().toPoint(), line->description, this);
      // The hand appears only when a handler is set, because without one a click opens nothing.
      setCursor(preview_.lineOpened_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else {
      QToolTip::hideText();
      unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
  }
  QPointF onPage(QPointF pixel) const {
    const double s = scale(preview_.zoom_);
    // With a scale of 2, pixel 112 gives (112 - 12) / 2 = 50 points. A pixel in the border gives a
    // position outside the paper, for instance a negative one.
    return {(pixel.x() - kBorder) / s, (pixel.y() - kBorder) / s};
  }

 private:
  ReportPreview& preview_;
};

// The controls are built first because showPage() writes to the label, the buttons and the view.
// The window shares the report with whoever else holds it and does not change it.
ReportPreview::ReportPreview(std::shared_ptr<const SpooledReport> report, std::shared_ptr<ReportDialogs> dialogs,
                             ProgressFactory progress, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), dialogs_(std::move(dialogs)), progress_(std::move(progress)) {
  setObjectName(QStringLiteral("frmVisualizacao"));
  setWindowTitle(QStringLiteral("Visualização - ") + report_->title());
  setAccessibleName(windowTitle());
  setSizeGripEnabled(true);
  resize(1000, 760);
  buildWindow();
  bindKeys();
  // Setting the index from code does not emit activated, so this only shows the choice; the scale
  // is worked out by refit() once the window has its size.
  cbbZoom_->setCurrentIndex(kDefaultZoom);
  showPage(1);
  view_->setFocus();
}

ReportPreview::~ReportPreview() = default;

void ReportPreview::buildWindow() {
  auto* navigation = new QHBoxLayout;
  auto* actions = new QHBoxLayout;
  // Makes one tool button for a bar and names it for tests and screen readers. The keys are only a
  // text for the tooltip and the description; the shortcuts themselves are made in bindKeys(), so
  // a changed key must be changed in both places.
  auto button = [this](QHBoxLayout* bar, const char* name, const QString& text, QStyle::StandardPixmap icon,
                       const QString& keys = {}) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(keys.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, keys));
    b->setAccessibleName(text);
    if (!keys.isEmpty()) b->setAccessibleDescription(QStringLiteral("Tecla: ") + keys);
    b->setIcon(style()->standardIcon(icon));
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    bar->addWidget(b);
    return b;
  };
  btnPrimeira_ = button(navigation, "btnPrimeira", QStringLiteral("Primeira página"), QStyle::SP_MediaSkipBackward,
                        QStringLiteral("Home, Ctrl+Home"));
  btnAnterior_ =
      button(navigation, "btnAnterior", QStringLiteral("Página anterior"), QStyle::SP_MediaSeekBackward, QStringLiteral("PgUp"));
  lblPagina_ = new QLabel(this);
  lblPagina_->setObjectName(QStringLiteral("lblPagina"));
  lblPagina_->setMinimumWidth(110);
  lblPagina_->setAlignment(Qt::AlignCenter);
  navigation->addWidget(lblPagina_);
  btnProxima_ =
      button(navigation, "btnProxima", QStringLiteral("Próxima página"), QStyle::SP_MediaSeekForward, QStringLiteral("PgDn"));
  btnUltima_ = button(navigation, "btnUltima", QStringLiteral("Última página"), QStyle::SP_MediaSkipForward,
                      QStringLiteral("End, Ctrl+End"));

  navigation->addSpacing(12);
  auto* lblIrPara = new QLabel(QStringLiteral("Ir para a pá&gina:"), this);
  navigation->addWidget(lblIrPara);
  edtPagina_ = new QLineEdit(this);
  edtPagina_->setObjectName(QStringLiteral("edtPagina"));
  edtPagina_->setAccessibleName(QStringLiteral("Página"));
  edtPagina_->setAccessibleDescription(QStringLiteral("Número da página a mostrar; Enter vai até ela (Ctrl+G)"));
  edtPagina_->setToolTip(QStringLiteral("Número da página; Enter vai até ela (Ctrl+G)"));
  // Nine digits at most keep the number below 2147483647, so it fits an int. The pattern also
  // accepts an empty field, which goToTypedPage() answers with its warning.
  edtPagina_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,9}")), edtPagina_));
  edtPagina_->setMaximumWidth(70);
  lblIrPara->setBuddy(edtPagina_);
  navigation->addWidget(edtPagina_);

  navigation->addSpacing(12);
  auto* lblZoom = new QLabel(QStringLiteral("&Zoom"), this);
  navigation->addWidget(lblZoom);
  cbbZoom_ = new QComboBox(this);
  cbbZoom_->setObjectName(QStringLiteral("cbbZoom"));
  cbbZoom_->setAccessibleName(QStringLiteral("Zoom"));
  lblZoom->setBuddy(cbbZoom_);
  for (const ZoomChoice& z : kZooms) cbbZoom_->addItem(QString::fromUtf8(z.text));
  navigation->addWidget(cbbZoom_);
  navigation->addStretch();

  auto* lblLocalizar = new QLabel(QStringLiteral("&Localizar:"), this);
  navigation->addWidget(lblLocalizar);
  edtLocalizar_ = new QLineEdit(this);
  edtLocalizar_->setObjectName(QStringLiteral("edtLocalizar"));
  edtLocalizar_->setAccessibleName(QStringLiteral("Localizar"));
  edtLocalizar_->setAccessibleDescription(
      QStringLiteral("Texto a localizar no relatório; Enter ou F3 localiza a próxima ocorrência (Ctrl+F)"));
  edtLocalizar_->setToolTip(QStringLiteral("Texto a localizar; Enter ou F3: próxima, Shift+F3: anterior (Ctrl+F)"));
  edtLocalizar_->setClearButtonEnabled(true);
  edtLocalizar_->setMinimumWidth(160);
  lblLocalizar->setBuddy(edtLocalizar_);
  navigation->addWidget(edtLocalizar_);
  auto* btnLocalizarAnterior = button(navigation, "btnLocalizarAnterior", QStringLiteral("Ocorrência anterior"),
                                      QStyle::SP_ArrowUp, QStringLiteral("Shift+F3"));
  auto* btnLocalizarProxima =
      button(navigation, "btnLocalizarProxima", QStringLiteral("Próxima ocorrência"), QStyle::SP_ArrowDown, QStringLiteral("F3"));

  auto* btnImprimir =
      button(actions, "btnImprimir", QStringLiteral("Imprimir..."), QStyle::SP_FileIcon, QStringLiteral("Ctrl+P"));
  btnImprimir->setIcon(QIcon::fromTheme(QStringLiteral("document-print"), btnImprimir->icon()));
  auto* btnSalvarPdf =
      button(actions, "btnSalvarPdf", QStringLiteral("Salvar PDF..."), QStyle::SP_DriveFDIcon, QStringLiteral("Ctrl+S"));
  auto* btnSalvarXlsx = button(actions, "btnSalvarXlsx", QStringLiteral("Salvar XLSX..."), QStyle::SP_DriveFDIcon);
  auto* btnSalvarCsv = button(actions, "btnSalvarCsv", QStringLiteral("Salvar CSV..."), QStyle::SP_DriveFDIcon);
  actions->addStretch();
  auto* btnFechar = button(actions, "btnFechar", QStringLiteral("Fechar"), QStyle::SP_DialogCloseButton, QStringLiteral("Esc"));
  // Kept as a member because setOpenedFromLine() later renames this button.
  btnFechar_ = btnFechar;
  for (QToolButton* b : {btnImprimir, btnSalvarPdf, btnSalvarXlsx, btnSalvarCsv, btnFechar})
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("scrPaginas"));
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setBackgroundRole(QPalette::Dark);
  scroll_->setFocusPolicy(Qt::NoFocus);
  view_ = new PageView(*this, scroll_);
  scroll_->setWidget(view_);
  // The scroll area's own resize events drive the fitted zooms, see eventFilter().
  scroll_->installEventFilter(this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addLayout(navigation);
  layout->addLayout(actions);
  layout->addWidget(scroll_, 1);

  connect(btnPrimeira_, &QToolButton::clicked, this, [this] { showPage(1); });
  connect(btnAnterior_, &QToolButton::clicked, this, [this] { showPage(currentPage() - 1); });
  connect(btnProxima_, &QToolButton::clicked, this, [this] { showPage(currentPage() + 1); });
  connect(btnUltima_, &QToolButton::clicked, this, [this] { showPage(pageCount()); });
  // This signal comes from a choice by the user, also when the same entry is chosen again, and not
  // from setCurrentIndex().
  connect(cbbZoom_, &QComboBox::activated, this, [this](int index) { zoomChosen(index); });
  // An exception must not leave a slot into Qt's event loop, and these actions can throw: a find,
  // print or save stopped by closing the window ends in EAbort. Each is therefore connected
  // through the guard, with a name for the action.
  EventGuard::connect(edtPagina_, &QLineEdit::returnPressed, this, "ReportPreview::goToTypedPage", [this] { goToTypedPage(); });
  EventGuard::connect(edtLocalizar_, &QLineEdit::returnPressed, this, "ReportPreview::findNext", [this] { findNext(); });
  EventGuard::connect(btnLocalizarProxima, &QToolButton::clicked, this, "ReportPreview::findNext", [this](bool) { findNext(); });
  EventGuard::connect(btnLocalizarAnterior, &QToolButton::clicked, this, "ReportPreview::findPrevious",
                      [this](bool) { findPrevious(); });
  EventGuard::connect(btnImprimir, &QToolButton::clicked, this, "ReportPreview::print", [this](bool) { print(); });
  EventGuard::connect(btnSalvarPdf, &QToolButton::clicked, this, "ReportPreview::savePdf", [this](bool) { savePdf(); });
  EventGuard::connect(btnSalvarXlsx, &QToolButton::clicked, this, "ReportPreview::saveAs",
                      [this](bool) { saveAs(ReportOutput::Xlsx); });
  EventGuard::connect(btnSalvarCsv, &QToolButton::clicked, this, "ReportPreview::saveAs",
                      [this](bool) { saveAs(ReportOutput::Csv); });
  connect(btnFechar, &QToolButton::clicked, this, &QDialog::close);
}

void ReportPreview::bindKeys() {
  // The window owns each shortcut, and by Qt's default it works while the window is active,
  // whichever child has the focus.
  const auto bind = [this](const QKeySequence& keys, const char* where, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, this);
    EventGuard::connect(shortcut, &QShortcut::activated, this, where, [action = std::move(action)] { action(); });
  };
  // The page keys work wherever the focus is; in a text field Home and End stay the field's.
  bind(QKeySequence(Qt::Key_PageDown), "ReportPreview::nextPage", [this] { showPage(currentPage() + 1); });
  bind(QKeySequence(Qt::Key_PageUp), "ReportPreview::previousPage", [this] { showPage(currentPage() - 1); });
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_Home), QKeySequence(Qt::CTRL | Qt::Key_Home)})
    bind(keys, "ReportPreview::firstPage", [this] { showPage(1); });
  for (const QKeySequence& keys : {QKeySequence(Qt::Key_End), QKeySequence(Qt::CTRL | Qt::Key_End)})
    bind(keys, "ReportPreview::lastPage", [this] { showPage(pageCount()); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_G), "ReportPreview::pageField", [this] {
    edtPagina_->setFocus(Qt::ShortcutFocusReason);
    edtPagina_->selectAll();
  });
  bind(QKeySequence(Qt::CTRL | Qt::Key_F), "ReportPreview::findField", [this] {
    edtLocalizar_->setFocus(Qt::ShortcutFocusReason);
    edtLocalizar_->selectAll();
  });
  bind(QKeySequence(Qt::Key_F3), "ReportPreview::findNext", [this] { findNext(); });
  bind(QKeySequence(Qt::SHIFT | Qt::Key_F3), "ReportPreview::findPrevious", [this] { findPrevious(); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_P), "ReportPreview::print", [this] { print(); });
  bind(QKeySequence(Qt::CTRL | Qt::Key_S), "ReportPreview::savePdf", [this] { savePdf(); });
  // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut of its own.
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)})
    bind(keys, "ReportPreview::openFoundLine", [this] { openFoundLine(); });
  // Only a detail preview has something to go back to; in others the key does nothing.
  bind(QKeySequence(Qt::ALT | Qt::Key_Left), "ReportPreview::back", [this] {
    if (openedFromLine_) close();
  });
}

// An empty function switches opening off: openLineAt() then returns false and the tooltip that
// explains it is cleared.
void ReportPreview::setLineOpened(std::function<void(const ReportLine&, QWidget* preview)> opened) {
  lineOpened_ = std::move(opened);
  view_->setToolTip(lineOpened_ ? QStringLiteral("Clique duplo numa linha, ou Ctrl+Enter no texto localizado, abre o que "
                                                 "está por trás dela.")
                                : QString());
}

void ReportPreview::setOpenedFromLine(bool on) {
  openedFromLine_ = on;
  // Turning it off only clears the flag; texts changed by an earlier call with true stay as they
  // are.
  if (!on) return;
  // Closing this window goes back to the preview it was opened from, where the user was.
  btnFechar_->setText(QStringLiteral("Voltar"));
  btnFechar_->setAccessibleName(QStringLiteral("Voltar"));
  btnFechar_->setToolTip(QStringLiteral("Voltar (Esc, Alt+Esquerda)"));
  setWindowTitle(QStringLiteral("Visualização - ") + report_->title() + QStringLiteral(" (detalhe)"));
  setAccessibleName(windowTitle());
}

// Takes a position in points on the page shown, and returns whether a line was there and was
// handed to the handler.
bool ReportPreview::openLineAt(QPointF point) {
  if (!lineOpened_) return false;
  const ReportLine* line = shown_.lineAt(point);
  if (!line) return false;
  const ReportLine chosen = *line;  // the handler may show another page of this window
  lineOpened_(chosen, this);
  return true;
}

void ReportPreview::openFoundLine() {
  if (!lineOpened_) return;
  const auto box = highlightedBox();
  // The middle of the marked text stands in for the pointer. No mark on this page, or no line
  // under it, leads to the same hint to the user.
  if (!box || !openLineAt(box->center()))
    Prompts::current().showWarning(QStringLiteral("Localize (Ctrl+F) um texto da linha a abrir e tecle Ctrl+Enter."));
}

// At least 1 even for an empty report, which keeps the range given to std::clamp in showPage()
// valid and the label at "1 de 1".
int ReportPreview::pageCount() const { return std::max(1, report_->pageCount()); }

QString ReportPreview::pageLabelText() const { return QStringLiteral("Página %1 de %2").arg(currentPage()).arg(pageCount()); }

std::optional<QRectF> ReportPreview::highlightedBox() const {
  // The hit may belong to another page than the one shown, and hitBoxes_ always belongs to the
  // page shown, so the index is used only when the page matches and the index lies within the
  // boxes.
  if (!hit_ || hit_->page != current_ || hit_->index < 0 || hit_->index >= static_cast<int>(hitBoxes_.size())) return {};
  return hitBoxes_[static_cast<size_t>(hit_->index)];
}

// Draws one page into a recording by asking for the same first and last page. If nothing was
// recorded the result is an empty page, which paints as blank paper.
RecordedPage ReportPreview::renderPage(int page) const {
  RecordingTarget target;
  report_->drawPages(target, page, page, nullptr);
  std::vector<RecordedPage> pages = target.takePages();
  return pages.empty() ? RecordedPage() : std::move(pages.front());
}

// The needle must already be folded, as find() does; only the page's text is folded here. Each
// recorded text is compared on its own, so a phrase spread over two columns is not found, and a
// text that holds the needle twice still gives one box.
std::vector<QRectF> ReportPreview::hitsOn(const RecordedPage& page, const QString& needle) const {
  std::vector<QRectF> boxes;
  page.forEachText([&](const QRectF& box, const QString& text) {
    if (folded(text).contains(needle)) boxes.push_back(box);
  });
  return boxes;
}

void ReportPreview::showPage(int page) {
  // Callers may pass a page outside the report, as PgUp does on page 1 with page 0; the nearest
  // existing page is shown.
  current_ = std::clamp(page, 1, pageCount());
  shown_ = renderPage(current_);
  // The boxes are worked out anew for each page, while hit_ is left alone, so the mark shows again
  // when the user pages away and comes back.
  hitBoxes_ = findText_.isEmpty() ? std::vector<QRectF>{} : hitsOn(shown_, findText_);
  scroll_->verticalScrollBar()->setValue(0);
  updateControls();
  view_->update();
}

void ReportPreview::setZoom(double factor) {
  // The limits also catch a window too small to fit anything: a negative width left for the page
  // becomes 0.1.
  zoom_ = std::clamp(factor, 0.1, 8.0);
  view_->refresh();
}

// From the scroll area's own size, not its viewport's: the viewport narrows when the vertical
// scroll bar appears, and fitting to it again would make the bar come and go.
void ReportPreview::fitWidth() {
  zoomMode_ = ZoomMode::PageWidth;
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_);
  // For a scroll area 1000 pixels wide with a frame of 1 and a bar of 16, this leaves 1000 - 2 -
  // 16 - 24 - 8 = 950; a page 800 pixels wide at zoom 1 then gets the zoom 1.1875.
  const double available = scroll_->width() - 2 * scroll_->frameWidth() - bar - 2 * kBorder - 8;
  setZoom(available / view_->pagePixels(1.0).width());
}

void ReportPreview::fitPage() {
  zoomMode_ = ZoomMode::WholePage;
  const QSizeF page = view_->pagePixels(1.0);
  // No room is set aside for a scroll bar here, because a page that fits whole needs none. The
  // smaller of the two ratios wins, so neither side is cut off.
  const double width = scroll_->width() - 2 * scroll_->frameWidth() - 2 * kBorder - 8;
  const double height = scroll_->height() - 2 * scroll_->frameWidth() - 2 * kBorder - 8;
  setZoom(std::min(width / page.width(), height / page.height()));
}

// A fixed zoom is left alone, so resizing the window changes the scale only for the two fitted
// modes.
void ReportPreview::refit() {
  if (zoomMode_ == ZoomMode::PageWidth)
    fitWidth();
  else if (zoomMode_ == ZoomMode::WholePage)
    fitPage();
}

void ReportPreview::zoomChosen(int index) {
  const double factor = kZooms[index].factor;
  if (factor > 0) {
    zoomMode_ = ZoomMode::Fixed;
    setZoom(factor);
  } else if (factor == 0) {
    fitWidth();
  } else {
    fitPage();
  }
}

bool ReportPreview::eventFilter(QObject* watched, QEvent* event) {
  // Only watches: the event goes on to its normal handling whether or not the page was fitted
  // again.
  if (watched == scroll_ && event->type() == QEvent::Resize) refit();
  return QDialog::eventFilter(watched, event);
}

void ReportPreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The layout gives the scroll area its real size by the time the window shows, so the fit is
  // done again here.
  refit();
}

void ReportPreview::closeEvent(QCloseEvent* event) {
  if (busy_) {
    // The work in progress stops at its next step; the window closes once it has.
    closeAsked_ = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void ReportPreview::updateControls() {
  lblPagina_->setText(pageLabelText());
  // A screen reader cannot see the mark, so the page says what it marks.
  QString description = pageLabelText();
  // A box returned here also means that hit_ is set, which the lines below rely on. The index
  // counts from 0, so the first hit is announced as 1.
  if (highlightedBox())
    description += QStringLiteral("; \"%1\" marcado (ocorrência %2 de %3 nesta página)")
                       .arg(edtLocalizar_->text().trimmed())
                       .arg(hit_->index + 1)
                       .arg(hitBoxes_.size());
  view_->setAccessibleDescription(description);
  // While the user is typing in the field, its text is not replaced under the cursor.
  if (!edtPagina_->hasFocus()) edtPagina_->setText(QString::number(current_));
  btnPrimeira_->setEnabled(current_ > 1);
  btnAnterior_->setEnabled(current_ > 1);
  btnProxima_->setEnabled(current_ < pageCount());
  btnUltima_->setEnabled(current_ < pageCount());
}

void ReportPreview::goToTypedPage() {
  bool ok = false;
  const int page = edtPagina_->text().toInt(&ok);
  if (!ok || page < 1 || page > pageCount()) {
    Prompts::current().showWarning(QStringLiteral("O relatório tem as páginas de 1 a %1; a página \"%2\" não existe.")
                                       .arg(pageCount())
                                       .arg(edtPagina_->text()));
    edtPagina_->setFocus();
    edtPagina_->selectAll();
    return;
  }
  showPage(page);
  // Written here because updateControls() skips the field while it has the focus: after Enter on
  // "007" it reads "7".
  edtPagina_->setText(QString::number(current_));
}

void ReportPreview::findNext() { find(true); }

void ReportPreview::findPrevious() { find(false); }

// Looks first among the hits of the page shown, without redrawing it, and only then through the
// other pages. The page shown comes last in that round, so a lone hit is found again after going
// once around.
void ReportPreview::find(bool forward) {
  const QString typed = edtLocalizar_->text();
  const QString needle = folded(typed.trimmed());
  if (needle.isEmpty()) {
    Prompts::current().showWarning(QStringLiteral("Digite no campo Localizar o texto a procurar no relatório."));
    edtLocalizar_->setFocus();
    return;
  }
  // A new text starts the find over from the page shown. The same text typed with other case or
  // accents folds to the same needle and goes on from the last hit.
  if (needle != findText_) {
    findText_ = needle;
    hit_.reset();
    hitBoxes_ = hitsOn(shown_, findText_);
  }
  // On the page shown: after (or before) the last hit there, else from its top (or bottom).
  const int from = hit_ && hit_->page == current_ ? hit_->index : (forward ? -1 : INT_MAX);
  const int count = static_cast<int>(hitBoxes_.size());
  std::optional<Hit> found;
  // With three boxes, a find forward from index 0 gives 1, and from index 2 gives none, since 3 is
  // not below 3. A find backward with no earlier hit gives min(INT_MAX, 3) - 1 = 2, and from index
  // 0 gives none.
  if (forward && from + 1 < count) found = Hit{current_, from + 1};
  if (!forward && count > 0 && from > 0) found = Hit{current_, std::min(from, count) - 1};

  if (!found) {
    // The other pages in order, around the end and back to this one, a block of pages between
    // two marks at a time.
    runBusy([&](RunProgress* progress) {
      if (progress) progress->phase(QStringLiteral("Localizando \"%1\"").arg(typed.trimmed()), 0);
      const int pages = pageCount();
      const int block = PageIndex::kPagesPerMark;
      int looked = 0;
      int page = current_;
      while (!found && looked < pages) {
        // The next page in the find's direction, and the block of pages it belongs to.
        const int next = forward ? page % pages + 1 : (page + pages - 2) % pages + 1;
        // If a block had 20 pages, page 45 would lie in the one that starts at 44 / 20 * 20 + 1 =
        // 41. Going forward draws 45 to 60, or to the report's end; going backward draws 41 to 45.
        const int blockStart = (next - 1) / block * block + 1;
        const int first = forward ? next : blockStart;
        const int last = forward ? std::min(pages, blockStart + block - 1) : next;
        RecordingTarget target;
        report_->drawPages(target, first, last, nullptr);
        std::vector<RecordedPage> drawn = target.takePages();
        const int n = static_cast<int>(drawn.size());
        for (int i = 0; i < n && !found && looked < pages; ++i) {
          // Pages are drawn in ascending order whatever the direction, so a backward find walks
          // the recordings from the last to the first.
          const int at = forward ? i : n - 1 - i;
          const int number = first + at;
          ++looked;
          // Moves along with the pages looked at, so the next block starts where this one ended.
          page = number;
          const std::vector<QRectF> boxes = hitsOn(drawn[static_cast<size_t>(at)], needle);
          // Entering a page from the front takes its first hit, entering it from the back takes
          // its last.
          if (!boxes.empty()) found = Hit{number, forward ? 0 : static_cast<int>(boxes.size()) - 1};
        }
        // Throws EAbort when the window was asked to close, which leaves find() before the hit or
        // the page shown has changed.
        if (progress) progress->pulse(looked);
      }
    });
  }
  if (!found) {
    Prompts::current().showInformation(QStringLiteral("Localizar"),
                                       QStringLiteral("O texto \"%1\" não foi encontrado no relatório.").arg(typed.trimmed()));
    return;
  }
  if (found->page != current_) showPage(found->page);
  // Set after showPage(), whose boxes the index refers to. The controls are updated again because
  // the spoken description depends on the hit.
  hit_ = found;
  updateControls();
  view_->update();
  if (const auto box = highlightedBox()) {
    const QRectF r = view_->toView(*box);
    // Centres are given with margins of half the box's width plus 20 and its height plus 40, so
    // the whole mark comes into view with some room around it.
    scroll_->ensureVisible(static_cast<int>(r.center().x()), static_cast<int>(r.center().y()),
                           static_cast<int>(r.width() / 2) + 20, static_cast<int>(r.height()) + 40);
  }
}

// Runs long work with the window marked busy. The progress passed on is never null, even without a
// factory, so the work may use it unchecked.
void ReportPreview::runBusy(const std::function<void(RunProgress*)>& work) {
  busy_ = true;
  closeAsked_ = false;
  struct Done {
    ReportPreview& preview;
    // Runs on a normal end and on an exception alike, so the window cannot stay busy. It is
    // declared before the progress and so destroyed after it. The close goes through a timer and
    // reaches the window from the event loop, not in the middle of this call.
    ~Done() {
      preview.busy_ = false;
      if (preview.closeAsked_) QTimer::singleShot(0, &preview, &QWidget::close);
    }
  } done{*this};
  CloseAwareProgress progress(progress_ ? progress_(this) : nullptr, closeAsked_);
  work(&progress);
}

void ReportPreview::print() {
  QPrinter printer(QPrinter::HighResolution);
  ReportOutputDevices::setUp(printer, report_->orientation(), report_->title());
  // Offers the whole report as the range; the dialog may narrow it.
  printer.setFromTo(1, pageCount());
  if (!dialogs_->setUpPrinter(this, printer)) return;
  runBusy([&](RunProgress* progress) {
    PagedDeviceTarget target(printer);
    progress->phase(QStringLiteral("Imprimindo"), 0);
    // fromPage() is 0 when no range is set, and pages count from 1. An exception on the way, such
    // as a close, skips target.finish().
    report_->drawPages(target, std::max(1, printer.fromPage()), printer.toPage(), progress);
    target.finish();
  });
}

void ReportPreview::saveAs(ReportOutput output) {
  const QString path = dialogs_->chooseOutputFile(this, output, ReportDialogs::suggestedFileName(report_->title(), output));
  if (path.isEmpty()) return;
  // Writes from the rows already spooled, so the file matches what the window shows. A failed or
  // stopped write throws, and the message below is then not shown.
  runBusy([&](RunProgress* progress) { report_->write(output, path, progress); });
  ReportDialogs::announceSaved(report_->title(), path);
}
