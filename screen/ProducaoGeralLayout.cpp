// The form definition of the screen: every control at its place with its settings.
#include "TfrmProducaoGeral.h"

#include "EventGuard.h"
#include "ScreenMessages.h"
#include "TColor.h"

namespace {

// The week starts with Domingo (Sunday) at index 0 and ends with Sábado (Saturday) at index 6.
// This is not the order of QDate::dayOfWeek, which counts from Monday as 1.
const QStringList kNomeSemana = {QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                                 QStringLiteral("Quarta"),  QStringLiteral("Quinta"),  QStringLiteral("Sexta"),
                                 QStringLiteral("Sábado")};

// Returns the widget with its own type, so a control can be created, named and placed in one
// expression. Positions count from the parent's corner, not from the form's.
template <typename W>
W* place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(left, top, width, height);
  return widget;
}

// Works on a copy and changes the weight alone, so family and size stay as inherited.
QFont regular(QFont font) {
  font.setBold(false);
  return font;
}

// Qt passes a parent's font on to its children, so the bold set here also reaches the labels and
// radio buttons inside the box. That is why editor has to reset the weight.
QGroupBox* group(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
  auto* box = place(new QGroupBox(caption, parent), name, l, t, w, h);
  QFont bold = box->font();
  bold.setBold(true);
  box->setFont(bold);
  box->setAccessibleName(caption);
  return box;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
  auto* lbl = place(new QLabel(caption, parent), name, l, t, w, h);
  lbl->setAccessibleName(caption);
  return lbl;
}

// Qt makes radio buttons with the same parent exclude one another, so the parent decides which
// buttons form one choice: rbtTodos with rbtLista, rbtProdPrinc with rbtMatPri.
QRadioButton* radio(QWidget* parent, const char* name, const QString& caption, int l, int t, int w, int h) {
  auto* button = place(new QRadioButton(caption, parent), name, l, t, w, h);
  button->setAccessibleName(caption);
  return button;
}

// Editors are regular; the label beside an editor names it for screen readers.
template <typename E>
E* editor(QWidget* parent, const char* name, QLabel* beside, const QString& accessibleName, int l, int t, int w, int h) {
  auto* edit = place(new E(parent), name, l, t, w, h);
  edit->setFont(regular(edit->font()));
  // The label may be null: the two product name boxes have none.
  if (beside) beside->setBuddy(edit);
  edit->setAccessibleName(accessibleName);
  return edit;
}

// Unlike editor, this needs a label, because its text becomes part of the accessible name: Label1
// in grbInicOP gives "Data Inicialização da OP: Inicial".
TDateEditPlus* dateEditor(QWidget* parent, const char* name, QLabel* beside, const QString& groupCaption, int l, int t) {
  auto* edit = editor<TDateEditPlus>(parent, name, beside, groupCaption + QStringLiteral(": ") + beside->text(), l, t, 105, 21);
  edit->setValidDateColor(clBlue);
  edit->setSaveTime(false);
  edit->setNomeSemana(kNomeSemana);
  return edit;
}

// The associate must already carry its accessible name, which is read once here: medProdIni gives
// "Pesquisar Produto: Inicial". Create the editor first, then its button.
TBtnPesquisa* searchButton(QWidget* parent, const char* name, QWidget* associate, const QString& emptyError, int l, int t, int w,
                           int h) {
  auto* button = place(new TBtnPesquisa(parent), name, l, t, w, h);
  button->EmptyError = emptyError;
  button->setAccessibleName(QStringLiteral("Pesquisar ") + associate->accessibleName());
  button->setAssociate(associate);
  return button;
}

}  // namespace

// The order matters. Tab order, data components and events all use controls made by
// buildFilterGroups. Events are wired last, so the buttons checked while building do not run the
// branch handlers.
TfrmProducaoGeral::TfrmProducaoGeral(QWidget* parent) : TfrmDadosGerRel(parent) {
  setObjectName(QStringLiteral("frmProducaoGeral"));
  setCaption(QStringLiteral("Matéria Prima da Produção"));
  setFixedSize(457, 302);
  setDesignPosition(QPoint(253, 189));
  applyInheritedSettings();
  buildFilterGroups();
  setTabOrder();
  buildDataComponents();
  wireEvents();
}

// Adjusts controls that the base form has already created. Passing a control its own height or y
// back keeps that inherited value while the rest changes.
void TfrmProducaoGeral::applyInheritedSettings() {
  lblCodTela->setText(QStringLiteral("MAV71400"));
  lblCodTela->resize(52, lblCodTela->height());
  grbDadosRel->resize(457, 275);
  bvlSeparator->resize(453, bvlSeparator->height());
  panRelat->resize(453, panRelat->height());
  cbbReportNames->resize(385, cbbReportNames->height());
  panMenu->resize(457, panMenu->height());
  lblCodRel->setText(QStringLiteral("MAV714"));
  lblCodRel->setGeometry(326, lblCodRel->y(), 40, lblCodRel->height());
  // Must be loaded before any look-up by key, such as the report names compared in
  // cbbReportNamesDrawItem.
  msgPadrao.setLines(producaoGeralMessageLines());
}

// The first row leaves gaps of 4: 8 + 105 = 113, next box at 117; 117 + 161 = 278, next box at
// 282. It ends at 282 + 167 = 449, the same right edge as the wide boxes below, 8 + 441.
void TfrmProducaoGeral::buildFilterGroups() {
  grbFilial = group(grbDadosRel, "grbFilial", QStringLiteral("Filial"), 8, 48, 105, 81);
  rbtTodos = radio(grbFilial, "rbtTodos", QStringLiteral("Todos"), 8, 21, 65, 17);
  rbtTodos->setChecked(true);
  rbtLista = radio(grbFilial, "rbtLista", QStringLiteral("Lista"), 8, 50, 57, 17);
  btnFilial = searchButton(grbFilial, "btnFilial", rbtLista, QStringLiteral("Não há filial cadastrada."), 75, 47, 21, 21);
  // Matches the initial choice, rbtTodos, which needs no list.
  btnFilial->setEnabled(false);

  grbInicOP = group(grbDadosRel, "grbInicOP", QStringLiteral("Data Inicialização da OP"), 117, 48, 161, 81);
  Label1 = label(grbInicOP, "Label1", QStringLiteral("Inicial"), 8, 23, 35, 13);
  Label2 = label(grbInicOP, "Label2", QStringLiteral("Final"), 8, 53, 28, 13);
  depDtIni = dateEditor(grbInicOP, "depDtIni", Label1, grbInicOP->title(), 48, 19);
  depDtFin = dateEditor(grbInicOP, "depDtFin", Label2, grbInicOP->title(), 48, 49);
  // Starting colours only: the configuration applied when the report combo is drawn recolours the
  // date editors.
  Colors::setColor(depDtIni, clInfoBk);
  Colors::setColor(depDtFin, clInfoBk);

  grbConcOP = group(grbDadosRel, "grbConcOP", QStringLiteral("Data de Conclusão da OP"), 282, 48, 167, 81);
  Label3 = label(grbConcOP, "Label3", QStringLiteral("Inicial"), 8, 22, 35, 13);
  Label4 = label(grbConcOP, "Label4", QStringLiteral("Final"), 8, 54, 28, 13);
  depConIni = dateEditor(grbConcOP, "depConIni", Label3, grbConcOP->title(), 52, 18);
  depConFin = dateEditor(grbConcOP, "depConFin", Label4, grbConcOP->title(), 52, 50);
  depConIni->setAutoSelect(false);
  depConFin->setAutoSelect(false);

  grbLote = group(grbDadosRel, "grbLote", QString(), 8, 130, 441, 37);
  // The box has no title, so group stored an empty accessible name, which is replaced here.
  grbLote->setAccessibleName(QStringLiteral("Lote"));
  Lote = label(grbLote, "Lote", QStringLiteral("Lote"), 8, 14, 26, 13);
  medNrLoteEstq = editor<TEdit>(grbLote, "medNrLoteEstq", Lote, QStringLiteral("Lote"), 48, 11, 121, 21);
  medNrLoteEstq->setMaxLength(30);
  btpNrLoteEstq = searchButton(grbLote, "btpNrLoteEstq", medNrLoteEstq,
                               QStringLiteral("Não há lote cadastrado para a filial informada."), 173, 10, 21, 23);
  btpNrLoteEstq->Title = QStringLiteral("Lote");

  grbProduto = group(grbDadosRel, "grbProduto", QStringLiteral("Produto"), 8, 170, 441, 97);
  rbtProdPrinc = radio(grbProduto, "rbtProdPrinc", QStringLiteral("Produto Principal"), 8, 19, 129, 17);
  rbtMatPri = radio(grbProduto, "rbtMatPri", QStringLiteral("Matéria Prima"), 178, 19, 113, 17);
  // The choice affects validation: with rbtMatPri checked Vd_CdProduto passes voZerosEsquerda,
  // with rbtProdPrinc it passes no option.
  rbtMatPri->setChecked(true);
  Label5 = label(grbProduto, "Label5", QStringLiteral("Inicial"), 8, 44, 35, 13);
  Label6 = label(grbProduto, "Label6", QStringLiteral("Final"), 8, 70, 28, 13);
  medProdIni = editor<TMaskEdit>(grbProduto, "medProdIni", Label5, QStringLiteral("Produto: Inicial"), 48, 40, 121, 21);
  medProdFin = editor<TMaskEdit>(grbProduto, "medProdFin", Label6, QStringLiteral("Produto: Final"), 48, 66, 121, 21);
  // No report configuration recolours these two, and Vd_filtro_produto demands both codes for
  // every report.
  Colors::setColor(medProdIni, clInfoBk);
  Colors::setColor(medProdFin, clInfoBk);
  btnProdIni = searchButton(grbProduto, "btnProdIni", medProdIni, QStringLiteral("Não há produto cadastrado."), 176, 40, 21, 21);
  btnProdFin = searchButton(grbProduto, "btnProdFin", medProdFin, QStringLiteral("Não há produto cadastrado."), 176, 66, 21, 21);
  btnProdFin->Title = QStringLiteral("Produto");
  edtProdIni = editor<TEdit>(grbProduto, "edtProdIni", nullptr, QStringLiteral("Nome do produto inicial"), 200, 40, 233, 21);
  edtProdFin = editor<TEdit>(grbProduto, "edtProdFin", nullptr, QStringLiteral("Nome do produto final"), 200, 66, 233, 21);
  // The names are output only. The exit handlers and the product search fill them, and a change of
  // code clears them.
  for (TEdit* name : {edtProdIni, edtProdFin}) {
    name->setEnabled(false);
    Colors::setColor(name, clBtnFace);
  }
}

void TfrmProducaoGeral::setTabOrder() {
  // Groups in the order branch, start dates, completion dates, lot, product; inside each group
  // the order of the form definition. Search buttons take no focus, as the platform's.
  QWidget* const chain[] = {cbbReportNames, rbtTodos,     rbtLista,  depDtIni,   depDtFin,   depConIni,  depConFin,
                            medNrLoteEstq,  rbtProdPrinc, rbtMatPri, medProdIni, medProdFin, edtProdIni, edtProdFin};
  // Each call links one neighbouring pair, so the 14 controls take 13 calls, made from first to
  // last. The QWidget prefix is needed because this class's own setTabOrder hides the static one.
  for (size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TfrmProducaoGeral::wireEvents() {
  // The branch handlers follow the checked state, however it changed (mouse, arrows, a screen
  // reader's toggle, code), once per change: each runs when its own button becomes checked.
  EventGuard::connect(rbtTodos, &QRadioButton::toggled, this, "rbtTodosClick", [this](bool on) {
    // Choosing one button also toggles the other one off; that second signal is ignored here.
    if (on) rbtTodosClick(rbtTodos);
  });
  EventGuard::connect(rbtLista, &QRadioButton::toggled, this, "rbtListaClick", [this](bool on) {
    if (on) rbtListaClick(rbtLista);
  });
  // Only the completion dates are checked on leaving the editor; the start dates get no exit
  // handler here.
  EventGuard::connect(depConIni, &TEdit::Exit, this, "depConIniExit", [this] { depConIniExit(depConIni); });
  EventGuard::connect(depConFin, &TEdit::Exit, this, "depConFinExit", [this] { depConFinExit(depConFin); });
  // textChanged also fires when code sets the text, so a product picked in the search first clears
  // the old name. showChosenProduct therefore has to write the code before the name.
  EventGuard::connect(medProdIni, &QLineEdit::textChanged, this, "medProdIniChange",
                      [this](const QString&) { medProdIniChange(medProdIni); });
  EventGuard::connect(medProdFin, &QLineEdit::textChanged, this, "medProdFinChange",
                      [this](const QString&) { medProdFinChange(medProdFin); });
  EventGuard::connect(medProdIni, &TEdit::Exit, this, "medProdIniExit", [this] { medProdIniExit(medProdIni); });
  EventGuard::connect(medProdFin, &TEdit::Exit, this, "medProdFinExit", [this] { medProdFinExit(medProdFin); });
  btnFilial->OnClick = [this](QObject* sender) { btnFilialClick(sender); };
  btnProdIni->OnClick = [this](QObject* sender) { btnProdIniClick(sender); };
  btnProdFin->OnClick = [this](QObject* sender) { btnProdFinClick(sender); };
  // Runs before the search opens and refills cdsLote, which the button shows through dtsLote. The
  // handler after the search copies the chosen lot into the editor.
  btpNrLoteEstq->OnBeforePesq = [this](QObject* sender, bool& goOn) { btpNrLoteEstqBeforePesq(sender, goOn); };
  btpNrLoteEstq->OnAfterPesq = [this](QObject* sender) { btpNrLoteEstqAfterPesq(sender); };
  // goOn is passed by reference, so the handler's decision reaches the caller.
  rpddPadrao->BeforeGetQueryParams = [this](TReportParams& params, bool& goOn) { rpddPadraoBeforeGetQueryParams(params, goOn); };
}
