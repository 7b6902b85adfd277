#include "TfrmDadosGerRel.h"

#include "BandPaintedGroupBox.h"
#include "Consiste.h"
#include "EventGuard.h"
#include "FilterSetMenu.h"
#include "HostSettings.h"
#include "Prompts.h"
#include "ReportLineDrill.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>

#include <sys/stat.h>

namespace {
// The style builds its icons from files: once per process is enough.
QIcon menuIcon(QStyle::StandardPixmap which) {
  static QHash<int, QIcon> icons;
  auto it = icons.find(which);
  if (it == icons.end()) it = icons.insert(which, QApplication::style()->standardIcon(which));
  return *it;
}

// The style has no printer among its icons: a small one is drawn.
QIcon printerIcon() {
  static const QIcon icon = [] {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);  // paper going in
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(1, 6, 13, 6);  // the body
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 7, 5);  // paper coming out
    p.fillRect(11, 8, 2, 1, QColor(40, 160, 40));
    return QIcon(pixmap);
  }();
  return icon;
}

// What a definition file looks like now: name, size and times of change, read straight from the
// file system (QFileInfo's times go through the local time zone, a look at the zone file each).
QString fileStamp(const QDir& dir, const QString& name) {
  struct stat st {};
  if (::stat(QFile::encodeName(dir.filePath(name)).constData(), &st) != 0) return name + QStringLiteral("|gone");
  return QStringLiteral("%1|%2|%3.%4|%5.%6")
      .arg(name)
      .arg(st.st_size)
      .arg(st.st_mtim.tv_sec)
      .arg(st.st_mtim.tv_nsec)
      .arg(st.st_ctim.tv_sec)
      .arg(st.st_ctim.tv_nsec);
}

// The report definitions of a folder as last read in this process, with what each file looked
// like then (name, size, times of change): a later screen of the same code reads the folder's
// listing and no file while none changed; a file edited, added or removed reads it all again.
ReportCatalog catalogOf(const QString& folder, const QString& code) {
  struct Read {
    QStringList files;
    ReportCatalog catalog;
  };
  static QHash<QString, Read> read;
  QStringList files;
  const QDir dir(QDir(folder).filePath(code));
  if (!folder.isEmpty() && !code.isEmpty() && dir.exists())
    for (const QString& name : dir.entryList({QStringLiteral("*.rpt")}, QDir::Files | QDir::Readable, QDir::Name))
      files << fileStamp(dir, name);
  const QString key = folder + u'\n' + code;
  if (files.isEmpty()) {
    read.remove(key);
    return ReportCatalog::scan(folder, code);
  }
  const auto it = read.constFind(key);
  if (it != read.constEnd() && it->files == files) return it->catalog;
  ReportCatalog catalog = ReportCatalog::scan(folder, code);
  read.insert(key, {files, catalog});
  return catalog;
}

QFont boldFont(QFont font) {
  font.setBold(true);
  return font;
}
}  // namespace

TfrmDadosGerRel::TfrmDadosGerRel(QWidget* parent) : TForm(parent) {
  setObjectName(QStringLiteral("frmDadosGerRel"));
  setFixedSize(440, 250);

  panMenu = new QFrame(this);
  panMenu->setObjectName(QStringLiteral("panMenu"));
  panMenu->setFrameShape(QFrame::StyledPanel);
  panMenu->setGeometry(0, 0, 440, 27);
  buildMenu();

  lblCodRel = new QLabel(QStringLiteral("REL"), panMenu);
  lblCodRel->setObjectName(QStringLiteral("lblCodRel"));
  lblCodRel->setGeometry(300, 7, 40, 13);
  // The codes are values: a screen reader reads the label's text as its name and what the value
  // is in the description.
  lblCodRel->setAccessibleDescription(QStringLiteral("Código do relatório"));
  lblCodTela = new QLabel(QStringLiteral("TELA"), panMenu);
  lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
  lblCodTela->setGeometry(392, 7, 48, 13);
  lblCodTela->setAccessibleDescription(QStringLiteral("Código da tela"));
  // The codes are small print in the menu bar, so that eight characters fit the label.
  for (QLabel* code : {lblCodRel, lblCodTela}) {
    QFont small = code->font();
    small.setPixelSize(10);
    code->setFont(small);
  }

  // The tall frame of every report screen: painted on this thread, in bands.
  grbDadosRel = new BandPaintedGroupBox(this);
  grbDadosRel->setObjectName(QStringLiteral("grbDadosRel"));
  grbDadosRel->setGeometry(0, 27, 440, 223);
  grbDadosRel->setAccessibleName(QStringLiteral("Dados do relatório"));

  panRelat = new QFrame(grbDadosRel);
  panRelat->setObjectName(QStringLiteral("panRelat"));
  panRelat->setGeometry(2, 12, 436, 30);
  lblRelatorio = new QLabel(QStringLiteral("Relatório"), panRelat);
  lblRelatorio->setObjectName(QStringLiteral("lblRelatorio"));
  lblRelatorio->setFont(boldFont(font()));
  lblRelatorio->setGeometry(4, 8, 56, 13);
  cbbReportNames = new TOwnerDrawComboBox(panRelat);
  cbbReportNames->setObjectName(QStringLiteral("cbbReportNames"));
  cbbReportNames->setGeometry(62, 4, 360, 21);
  lblRelatorio->setBuddy(cbbReportNames);
  cbbReportNames->setAccessibleName(QStringLiteral("Relatório"));
  // The form wires the combo's drawing to the handler by name, so a descendant's version runs.
  cbbReportNames->OnDrawItem = [this](TOwnerDrawComboBox* control, int index, const QRect& rect, TOwnerDrawState state) {
    cbbReportNamesDrawItem(control, index, rect, state);
  };

  bvlSeparator = new QFrame(grbDadosRel);
  bvlSeparator->setObjectName(QStringLiteral("bvlSeparator"));
  bvlSeparator->setFrameShape(QFrame::HLine);
  bvlSeparator->setFrameShadow(QFrame::Sunken);
  bvlSeparator->setGeometry(2, 43, 436, 2);

  rpddPadrao = new TReportDesignerDialog(this);
}

TfrmDadosGerRel::~TfrmDadosGerRel() = default;

// The editors let Enter pass, so it arrives here from whichever filter has the focus. It goes on
// as Tab goes (the editor's exit check runs as it would), and never starts a report.
void TfrmDadosGerRel::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    focusNextChild();
    return;
  }
  TForm::keyPressEvent(event);
}

void TfrmDadosGerRel::buildMenu() {
  auto addButton = [this](const char* name, const QString& text, const QIcon& icon, int left) {
    auto* button = new QToolButton(panMenu);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setIcon(icon);
    button->setAutoRaise(true);
    button->setGeometry(left, 1, 25, 25);
    return button;
  };
  btnVisualizar = addButton("btnVisualizar", QStringLiteral("Visualizar"), menuIcon(QStyle::SP_FileDialogContentsView), 2);
  btnImprimir = addButton("btnImprimir", QStringLiteral("Imprimir"), printerIcon(), 28);
  btnExportar = addButton("btnExportar", QStringLiteral("Exportar"), menuIcon(QStyle::SP_DialogSaveButton), 54);
  btnFechar = addButton("btnFechar", QStringLiteral("Fechar"), menuIcon(QStyle::SP_DialogCloseButton), 80);
  filterSets_ = new FilterSetMenu(this);

  auto run = [this](ReportOutput output) {
    return [this, output] { EventGuard::run("rpddPadrao", [&] { runSelectedReport(output); }); };
  };
  connect(btnVisualizar, &QToolButton::clicked, this, run(ReportOutput::Preview));
  connect(btnImprimir, &QToolButton::clicked, this, run(ReportOutput::Print));
  auto* exportMenu = new QMenu(btnExportar);
  exportMenu->setObjectName(QStringLiteral("mnuExportar"));
  connect(exportMenu->addAction(QStringLiteral("PDF...")), &QAction::triggered, this, run(ReportOutput::Pdf));
  connect(exportMenu->addAction(QStringLiteral("Planilha XLSX...")), &QAction::triggered, this, run(ReportOutput::Xlsx));
  connect(exportMenu->addAction(QStringLiteral("Texto CSV...")), &QAction::triggered, this, run(ReportOutput::Csv));
  btnExportar->setMenu(exportMenu);
  btnExportar->setPopupMode(QToolButton::InstantPopup);
  connect(btnFechar, &QToolButton::clicked, this, [this] { close(); });
}

void TfrmDadosGerRel::FormCreate(QObject*) {
  loadReportList();
  filterSets_->prepare();
}

void TfrmDadosGerRel::FormClose(QObject*, TCloseAction&) {}

void TfrmDadosGerRel::loadReportList() {
  const QString folder = HostSettings::reportsFolder();
  const QString code = lblCodRel->text();
  catalog_ = catalogOf(folder, code);
  cbbReportNames->clear();
  for (const auto& definition : std::as_const(catalog_.definitions)) cbbReportNames->addItem(definition.title);

  if (!catalog_.errors.isEmpty()) {
    QStringList lines;
    for (const auto& error : std::as_const(catalog_.errors)) lines << error.toString();
    Prompts::current().showWarning(QStringLiteral("Definições de relatório com erro foram ignoradas:\n") + lines.join(u'\n'));
  }
  if (catalog_.definitions.isEmpty())
    Consiste::MensErro(TMessages::Format(msgPadrao.Msg(QStringLiteral("Arq_Rel_Err")), {code, folder}), false);
}

void TfrmDadosGerRel::cbbReportNamesDrawItem(TOwnerDrawComboBox* Control, int Index, const QRect& Rect, TOwnerDrawState State) {
  QPainter* canvas = Control->Canvas();
  if (!canvas) return;
  const bool highlighted = (State & odSelected) && !(State & odComboBoxEdit);
  const QPalette& palette = Control->palette();
  if (!(State & odComboBoxEdit)) canvas->fillRect(Rect, highlighted ? palette.highlight() : palette.base());
  canvas->setPen(highlighted ? palette.highlightedText().color() : palette.text().color());
  if (Index >= 0 && Index < Control->count())
    canvas->drawText(Rect.adjusted(3, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, Control->itemText(Index));
}

const ReportDefinition* TfrmDadosGerRel::selectedReport() const { return catalog_.byTitle(cbbReportNames->currentText()); }

void TfrmDadosGerRel::runSelectedReport(ReportOutput output, const QString& outputPath) {
  const ReportDefinition* definition = selectedReport();
  if (!definition)
    Consiste::MensErro(
        TMessages::Format(msgPadrao.Msg(QStringLiteral("Arq_Rel_Err")), {lblCodRel->text(), HostSettings::reportsFolder()}),
        true);
  rpddPadrao->Execute(*definition, output, outputPath);
  // Only a run that ended normally is remembered, and not one opened from a line of a preview.
  if (!rpddPadrao->openedFrom) filterSets_->rememberRun();
}

TDataSet* TfrmDadosGerRel::dataSetOfSource(const QString&) const { return nullptr; }

void TfrmDadosGerRel::filterValues(TReportParams&) const {}

bool TfrmDadosGerRel::restoreHeldFilter(const QString&, const QString&) { return false; }

std::optional<LineTarget> TfrmDadosGerRel::lineTarget(const ReportDefinition&, const ReportLine&) const { return std::nullopt; }
