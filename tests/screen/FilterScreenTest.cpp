/*
 * Runs the filter screen of the production reports by setting its fields, calling its handlers and
 * checks directly, and comparing the message and the focused widget that result. Tests on products
 * and branches run once on SQLite and once on Firebird, the others on the plain fixture. The
 * chosen branches and the two flags for obligatory dates are globals, not members of the screen,
 * so the tests read and set them apart from it. Dialog answers are queued in prompts_ before the
 * click that uses them up.
 */
#include "ScreenFixture.h"

#include "ReportParams.h"

#include <QAbstractItemView>
#include <QAccessible>

namespace {

// The texts are compared whole, so a changed message on the screen must be changed here too. Both
// date ranges share the same three texts.
const QString kDtIniDeve = QStringLiteral("Data inicial deve ser informada.");
const QString kDtFinDeve = QStringLiteral("Data final deve ser informada.");
const QString kDtOrder = QStringLiteral("Data inicial deve ser menor ou igual a data final.");
const QString kProdIniDeve = QStringLiteral("Produto inicial deve ser informado.");
const QString kProdFinDeve = QStringLiteral("Produto final deve ser informado.");
const QString kProdOrder = QStringLiteral("Produto inicial deve ser menor ou igual ao produto final.");
const QString kProdNCad = QStringLiteral("Produto não cadastrado.");

using FilterScreen = ScreenFixture;

TEST_F(FilterScreen, AFreshScreenHasItsDefaultsAndEveryControlAtItsBox) {
  auto& s = screen();
  EXPECT_TRUE(s.rbtTodos->isChecked());
  EXPECT_TRUE(s.rbtMatPri->isChecked());
  EXPECT_FALSE(s.btnFilial->isEnabled());
  EXPECT_EQ(s.medProdIni->EditMaskText(), QStringLiteral("9.99.999;1;_"));
  EXPECT_EQ(s.medProdFin->EditMaskText(), QStringLiteral("9.99.999;1;_"));
  EXPECT_EQ(s.qryPesqProdCDARVPROD->EditMask(), QStringLiteral("9.99.999;1;_"));
  EXPECT_EQ(s.medNrLoteEstq->maxLength(), 30);
  EXPECT_FALSE(s.depConIni->AutoSelect());
  EXPECT_TRUE(s.depDtIni->AutoSelect());
  EXPECT_EQ(s.btpNrLoteEstq->DataSource, s.dtsLote);
  EXPECT_EQ(s.netProdGer->ServerName(), QStringLiteral("MAV71400.rdmProducaoGeral"));
  // This background is also what the conclusion dates get in a report that requires them, so it
  // marks the product codes as obligatory.
  for (QWidget* yellow : {static_cast<QWidget*>(s.medProdIni), static_cast<QWidget*>(s.medProdFin)})
    EXPECT_EQ(Colors::color(yellow), clInfoBk) << yellow->objectName().toStdString();
  EXPECT_TRUE(stListaFil.isEmpty());
  EXPECT_EQ(s.size(), QSize(457, 302));
  EXPECT_EQ(s.subWindow()->pos(), QPoint(253, 189));
  EXPECT_EQ(s.windowTitle(), QStringLiteral("Matéria Prima da Produção"));

  // Positions count from the corner of the parent widget, so moving a group does not change the
  // numbers of the controls inside it. A null caption is not checked, while an empty one must
  // really be empty.
  struct Box {
    const char* name;
    QRect rect;
    const char* caption;
  } boxes[] = {
      {"grbFilial", {8, 48, 105, 81}, "Filial"},
      {"rbtTodos", {8, 21, 65, 17}, "Todos"},
      {"rbtLista", {8, 50, 57, 17}, "Lista"},
      {"btnFilial", {75, 47, 21, 21}, nullptr},
      {"grbInicOP", {117, 48, 161, 81}, "Data Inicialização da OP"},
      {"depDtIni", {48, 19, 105, 21}, nullptr},
      {"depDtFin", {48, 49, 105, 21}, nullptr},
      {"grbConcOP", {282, 48, 167, 81}, "Data de Conclusão da OP"},
      {"depConIni", {52, 18, 105, 21}, nullptr},
      {"depConFin", {52, 50, 105, 21}, nullptr},
      {"grbLote", {8, 130, 441, 37}, ""},
      {"Lote", {8, 14, 26, 13}, "Lote"},
      {"medNrLoteEstq", {48, 11, 121, 21}, nullptr},
      {"btpNrLoteEstq", {173, 10, 21, 23}, nullptr},
      {"grbProduto", {8, 170, 441, 97}, "Produto"},
      {"rbtProdPrinc", {8, 19, 129, 17}, "Produto Principal"},
      {"rbtMatPri", {178, 19, 113, 17}, "Matéria Prima"},
      {"medProdIni", {48, 40, 121, 21}, nullptr},
      {"medProdFin", {48, 66, 121, 21}, nullptr},
      {"btnProdIni", {176, 40, 21, 21}, nullptr},
      {"btnProdFin", {176, 66, 21, 21}, nullptr},
      {"edtProdIni", {200, 40, 233, 21}, nullptr},
      {"edtProdFin", {200, 66, 233, 21}, nullptr},
      {"grbDadosRel", {0, 27, 457, 275}, nullptr},
      {"cbbReportNames", {62, 4, 385, 21}, nullptr},
      {"lblCodRel", {326, 7, 40, 13}, "MAV714"},
      {"lblCodTela", {392, 7, 52, 13}, "MAV71400"},
  };
  for (const auto& box : boxes) {
    auto* w = s.findChild<QWidget*>(QString::fromLatin1(box.name));
    ASSERT_NE(w, nullptr) << box.name;
    EXPECT_EQ(w->geometry(), box.rect) << box.name;
    if (!box.caption) continue;
    const QString caption = QString::fromUtf8(box.caption);
    // The caption is a title or a text depending on the class, so each cast covers one kind of
    // widget and the others are passed over.
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
      EXPECT_EQ(g->title(), caption) << box.name;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      EXPECT_EQ(b->text(), caption) << box.name;
    }
    if (auto* l = qobject_cast<QLabel*>(w)) {
      EXPECT_EQ(l->text(), caption) << box.name;
    }
  }
}

TEST_F(FilterScreen, TheAccessibilityTreeReadsLikeTheScreen) {
  // What a screen reader would be told. btnFilial is expected to have a spoken name though the box
  // table gives it no caption, and a date editor is named by its group and its end of the range.
  // For controls that cannot be checked, checked is simply false.
  struct Row {
    const char* name;
    QAccessible::Role role;
    const char* accessibleName;
    bool enabled;
    bool checked;
  } rows[] = {
      {"rbtTodos", QAccessible::RadioButton, "Todos", true, true},
      {"rbtLista", QAccessible::RadioButton, "Lista", true, false},
      {"btnFilial", QAccessible::Button, "Pesquisar Lista", false, false},
      {"depDtIni", QAccessible::EditableText, "Data Inicialização da OP: Inicial", true, false},
      {"depConFin", QAccessible::EditableText, "Data de Conclusão da OP: Final", true, false},
      {"medNrLoteEstq", QAccessible::EditableText, "Lote", true, false},
      {"medProdIni", QAccessible::EditableText, "Produto: Inicial", true, false},
      {"edtProdFin", QAccessible::EditableText, "Nome do produto final", false, false},
      {"grbProduto", QAccessible::Grouping, "Produto", true, false},
      {"lblCodTela", QAccessible::StaticText, "MAV71400", true, false},
      {"lblCodRel", QAccessible::StaticText, "MAV714", true, false},
  };
  for (const auto& row : rows) {
    auto* w = screen().findChild<QWidget*>(QString::fromLatin1(row.name));
    ASSERT_NE(w, nullptr) << row.name;
    // Null when the widget has no accessible interface; asserted below because the following lines
    // use it.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr) << row.name;
    EXPECT_EQ(a->role(), row.role) << row.name;
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8(row.accessibleName)) << row.name;
    EXPECT_EQ(!a->state().disabled, row.enabled) << row.name;
    EXPECT_EQ(bool(a->state().checked), row.checked) << row.name;
  }
}

// The message points to one of the constants above. focusOnFinal is looked at only when a message
// is expected.
struct DateRow {
  const char* name;
  const char* ini;
  const char* fin;
  bool obligatory;
  const QString* message;  // nullptr: passes
  bool focusOnFinal;
};

TEST_F(FilterScreen, DateRangeChecksGiveTheMessageWithTheFocusOnTheEditorAtFault) {
  // An optional range may be left empty as a whole, but one filled date makes the other required.
  // When the order is wrong the initial editor gets the focus, not the final one.
  const DateRow rows[] = {
      {"both empty, obligatory", "", "", true, &kDtIniDeve, false},
      {"both empty, optional", "", "", false, nullptr, false},
      {"initial only", "01/03/2026", "", false, &kDtFinDeve, true},
      {"final only", "", "05/03/2026", false, &kDtIniDeve, false},
      {"final only, obligatory", "", "05/03/2026", true, &kDtIniDeve, false},
      {"same day", "05/03/2026", "05/03/2026", true, nullptr, false},
      {"final one day before", "05/03/2026", "04/03/2026", false, &kDtOrder, false},
      {"years apart", "31/12/2025", "01/01/2026", true, nullptr, false},
  };
  auto& s = screen();
  // Ties a pair of editors to its global flag and its check, so the same rows run on the start
  // dates and on the conclusion dates.
  struct Range {
    TDateEditPlus* ini;
    TDateEditPlus* fin;
    bool* flag;
    void (TfrmProducaoGeral::*check)();
  } ranges[] = {{s.depDtIni, s.depDtFin, &boObrigDtInic, &TfrmProducaoGeral::Vd_Filtro_DtInic},
                {s.depConIni, s.depConFin, &boObrigDtConc, &TfrmProducaoGeral::Vd_Filtro_DtConc}};
  for (const auto& range : ranges) {
    // A disabled widget cannot take the focus, and the chosen report may have left these editors
    // disabled.
    range.ini->setEnabled(true);
    range.fin->setEnabled(true);
    for (const auto& row : rows) {
      range.ini->setText(QString::fromLatin1(row.ini));
      range.fin->setText(QString::fromLatin1(row.fin));
      *range.flag = row.obligatory;
      // Moves the focus off the editors, so that a focus left by the previous row cannot pass for
      // the one this check sets.
      s.setFocus();
      const QString shown = failureOf([&] { (s.*range.check)(); });
      EXPECT_EQ(shown, row.message ? *row.message : QString()) << row.name << " on " << range.ini->objectName().toStdString();
      if (row.message) {
        EXPECT_EQ(focused(), row.focusOnFinal ? range.fin : range.ini) << row.name;
      }
      // Nothing typed is lost by a failure.
      EXPECT_EQ(range.ini->Text().remove(u'/').trimmed(), QString::fromLatin1(row.ini).remove(u'/')) << row.name;
    }
  }
}

TEST_F(FilterScreen, AnImpossibleDateIsRefusedByTheEditorItself) {
  auto& s = screen();
  s.depConIni->setEnabled(true);
  s.depConIni->setText(QStringLiteral("31/02/2026"));
  // Leaving the editor checks its own date. February has no day 31, so the text is refused, the
  // focus returns and the text stays for the user to correct.
  EXPECT_EQ(failureOf([&] { s.depConIniExit(s.depConIni); }), QStringLiteral("'31/02/2026' não é uma data válida."));
  EXPECT_EQ(focused(), s.depConIni);
  EXPECT_EQ(s.depConIni->Text(), QStringLiteral("31/02/2026"));
  // Leaving with a later date than the final one is no fault yet: only the editor's own date counts.
  s.depConIni->setText(QStringLiteral("10/03/2026"));
  s.depConFin->setText(QStringLiteral("01/03/2026"));
  EXPECT_EQ(failureOf([&] { s.depConIniExit(s.depConIni); }), QString());
  // The same two dates do fail once the range check compares them, 10 March being after 1 March.
  EXPECT_EQ(failureOf([&] { s.Vd_Filtro_DtConc(); }), kDtOrder);
  EXPECT_EQ(focused(), s.depConIni);
}

// Like DateRow but without a flag, because the product range is obligatory in all of these cases.
struct ProductRow {
  const char* name;
  const char* ini;
  const char* fin;
  const QString* message;
  bool focusOnFinal;
};

TEST_P(ScreenOnEngine, ProductRangeIsObligatoryOrderedByCharacterCodesAndChecksEachCode) {
  // The rows also fix the order of the checks. 9.99.999 is greater than 1.01.001, yet the message
  // is that the product is not registered, so the initial code is looked up before the two are
  // compared. 1.01 is refused although it begins valid codes, because it is not a product of the
  // last level.
  const ProductRow rows[] = {
      {"both empty", "", "", &kProdIniDeve, false},
      {"final only", "", "1.01.001", &kProdIniDeve, false},
      {"initial only", "1.01.001", "", &kProdFinDeve, true},
      {"equal codes", "1.01.002", "1.01.002", nullptr, false},
      {"ordered", "1.01.001", "2.01.001", nullptr, false},
      {"initial greater", "2.01.001", "1.01.001", &kProdOrder, false},
      {"unknown initial", "9.99.999", "1.01.001", &kProdNCad, false},
      {"upper level initial", "1.01", "1.01.001", &kProdNCad, false},
      {"unknown final only", "1.01.001", "1.01.009", &kProdNCad, true},
  };
  auto& s = screen();
  for (const auto& row : rows) {
    s.medProdIni->setText(QString::fromLatin1(row.ini));
    s.medProdFin->setText(QString::fromLatin1(row.fin));
    // As with the dates, the focus is moved away first so that each row has to set it again.
    s.setFocus();
    EXPECT_EQ(failureOf([&] { s.Vd_filtro_produto(); }), row.message ? *row.message : QString()) << row.name;
    if (row.message) {
      EXPECT_EQ(focused(), row.focusOnFinal ? s.medProdFin : s.medProdIni) << row.name;
    }
    EXPECT_TRUE(s.edtProdIni->text().isEmpty()) << row.name << ": the range check writes no name";
  }
}

TEST_P(ScreenOnEngine, LeavingACodeShowsItsNameAndEditingClearsIt) {
  auto& s = screen();
  s.medProdIni->setText(QStringLiteral("1.01.002"));
  // Setting the text does not leave the field, so the exit handler that looks up the name is
  // called by hand.
  s.medProdIniExit(s.medProdIni);
  EXPECT_EQ(s.edtProdIni->text(), QStringLiteral("Barra de aço"));
  s.medProdIni->setText(QStringLiteral("1.01.001"));
  EXPECT_TRUE(s.edtProdIni->text().isEmpty()) << "a name never stays beside a changed code";

  // Closed first, because the look-up above may have left it open; only then does an inactive
  // query prove that the empty code started none.
  s.qryValidProd->Close();
  s.medProdIni->setText(QString());
  s.medProdIniExit(s.medProdIni);
  EXPECT_TRUE(s.edtProdIni->text().isEmpty());
  EXPECT_FALSE(s.qryValidProd->Active()) << "an empty code runs no query";

  s.medProdFin->setText(QStringLiteral("1.01"));
  // An upper level is no product: the user is told so, the focus stays on the code and no name
  // appears.
  EXPECT_EQ(failureOf([&] { s.medProdFinExit(s.medProdFin); }), kProdNCad);
  EXPECT_EQ(focused(), s.medProdFin);
  EXPECT_TRUE(s.edtProdFin->text().isEmpty());
}

TEST_P(ScreenOnEngine, TheProductKindChoosesHowAShortLevelIsRead) {
  auto& s = screen();
  s.medProdIni->setText(QStringLiteral("1.1.1"));
  // The mask 9.99.999 pads short levels with blanks. This is asserted first because both readings
  // below start from the padded text.
  ASSERT_EQ(s.medProdIni->Text(), QStringLiteral("1.1 .1  "));
  // Raw material: the levels are completed with zeros and the product is found.
  EXPECT_EQ(s.Vd_CdProduto(s.medProdIni), QStringLiteral("Chapa de aço"));
  // Main product: a short level is an incomplete one.
  s.rbtProdPrinc->setEnabled(true);
  s.rbtProdPrinc->setChecked(true);
  // The same text now fails, and the message shows it without the blanks at its end but with the
  // one inside.
  EXPECT_EQ(failureOf([&] { s.Vd_CdProduto(s.medProdIni); }),
            QStringLiteral("Código '1.1 .1' deve ser informado com o nível completo!"));
  EXPECT_EQ(focused(), s.medProdIni);
}

TEST_P(ScreenOnEngine, ProductSearchFillsCodeAndNameOrLeavesBothOnCancel) {
  auto& s = screen();
  (*prompts_)->rowAnswers = {1, -1};
  // The first queued answer, 1, picks the second row offered, which is 1.01.002. The second, -1,
  // stands for a cancelled search.
  s.btnProdFinClick(s.btnProdFin);
  ASSERT_EQ((*prompts_)->searches.size(), 1u);
  EXPECT_EQ((*prompts_)->searches[0].title, QStringLiteral("Produto"));
  EXPECT_EQ(s.medProdFin->Text(), QStringLiteral("1.01.002"));
  EXPECT_EQ(s.edtProdFin->text(), QStringLiteral("Barra de aço"));
  // Only last-level products, ordered by tree code.
  QStringList offered;
  // The loop serves only to bind the query to a short name, go to its first row and skip an empty
  // result; the break ends it after one pass. The rows read are those the search has just offered.
  for (TDataSet& d = s.qryPesqProd->Query(); (d.First(), !d.Eof());) {
    for (; !d.Eof(); d.Next()) offered << s.qryPesqProdCDARVPROD->AsString();
    break;
  }
  EXPECT_EQ(offered, (QStringList{QStringLiteral("1.01.001"), QStringLiteral("1.01.002"), QStringLiteral("2.01.001")}));

  // Uses up the -1: a cancelled search must leave both the code and the name of the earlier
  // choice.
  s.btnProdFinClick(s.btnProdFin);
  EXPECT_EQ(s.medProdFin->Text(), QStringLiteral("1.01.002"));
  EXPECT_EQ(s.edtProdFin->text(), QStringLiteral("Barra de aço"));
}

TEST_P(ScreenOnEngine, BranchChoiceFollowsTheRadioButtonsAndTheListDialog) {
  auto& s = screen();
  // Choosing "Lista" only enables the button; the list stays empty until the dialog has been
  // answered.
  s.rbtLista->click();
  EXPECT_TRUE(s.btnFilial->isEnabled());
  EXPECT_TRUE(stListaFil.isEmpty());

  (*prompts_)->keyAnswers = {QStringList{QStringLiteral("0001"), QStringLiteral("0003")}, std::nullopt};
  // The first queued answer is two keys, which are stored joined by a comma without blanks. The
  // second is no value and stands for a cancelled dialog.
  s.btnFilialClick(s.btnFilial);
  EXPECT_EQ(stListaFil, QStringLiteral("0001,0003"));
  ASSERT_EQ((*prompts_)->lists.size(), 1u);
  EXPECT_EQ((*prompts_)->lists[0].title, QStringLiteral("Filial"));
  EXPECT_EQ((*prompts_)->lists[0].keyField, QStringLiteral("CDFILIAL"));

  // A second look-up hands the current list over; cancelling keeps it.
  s.btnFilialClick(s.btnFilial);
  // The stored text is split into keys again, so the dialog opens with the earlier choice checked.
  EXPECT_EQ((*prompts_)->lists[1].checkedKeys, (QStringList{QStringLiteral("0001"), QStringLiteral("0003")}));
  EXPECT_EQ(stListaFil, QStringLiteral("0001,0003"));
  // Every branch, ordered by code.
  EXPECT_EQ((*prompts_)->offeredKeys.at(1),
            (QStringList{QStringLiteral("0001"), QStringLiteral("0002"), QStringLiteral("0003")}));

  s.rbtTodos->click();
  EXPECT_FALSE(s.btnFilial->isEnabled());
  EXPECT_TRUE(stListaFil.isEmpty());
  s.rbtLista->click();
  EXPECT_TRUE(stListaFil.isEmpty()) << "the earlier choice is gone";
}

// The order of the selections matters: A, C, B and A again. Each report changes only part of the
// screen and of the global flags, so what a report shows depends in part on the one chosen before
// it.
TEST_F(FilterScreen, ReportConfigurationsFollowTheComboAndKeepTheStickyFlags) {
  auto& s = screen();
  const QString abc = QStringLiteral("Curva ABC de Consumo na Produção");
  const QString perda = QStringLiteral("Consumo x Perda na Produção");
  const QString ordinary = QStringLiteral("Consumo de Matéria Prima por Filial");

  s.medNrLoteEstq->setText(QStringLiteral("L-77"));
  // Conclusion dates become obligatory and coloured, while the lot is disabled and emptied, which
  // is why a lot was typed beforehand.
  selectReport(abc);  // A
  EXPECT_TRUE(boObrigDtConc);
  EXPECT_TRUE(s.depConIni->isEnabled());
  EXPECT_EQ(Colors::color(s.depConIni), clInfoBk);
  EXPECT_EQ(Colors::color(s.depDtIni), clWindow);
  EXPECT_FALSE(s.grbLote->isEnabled());
  EXPECT_TRUE(s.medNrLoteEstq->text().isEmpty());
  EXPECT_FALSE(s.rbtProdPrinc->isEnabled());
  EXPECT_TRUE(s.rbtMatPri->isChecked());

  s.depConIni->setText(QStringLiteral("01/03/2026"));
  // Typed again while the lot group is disabled, so that the next selection can be seen to keep it
  // where A cleared it.
  s.medNrLoteEstq->setText(QStringLiteral("L-78"));
  // The conclusion dates are emptied as well as disabled, so a date no longer in use cannot reach
  // the query. The start dates are the obligatory ones now.
  selectReport(ordinary);  // C
  EXPECT_FALSE(boObrigDtConc);
  EXPECT_TRUE(s.depConIni->Text().remove(u'/').trimmed().isEmpty());
  EXPECT_FALSE(s.depConIni->isEnabled());
  EXPECT_EQ(Colors::color(s.depConFin), clBtnFace);
  EXPECT_EQ(s.medNrLoteEstq->text(), QStringLiteral("L-78")) << "C keeps the lot text";
  EXPECT_FALSE(s.btpNrLoteEstq->isEnabled());
  EXPECT_TRUE(boObrigDtInic);

  s.depDtIni->setText(QStringLiteral("01/02/2026"));
  // The roles are swapped: start dates are emptied and disabled, conclusion dates enabled but not
  // coloured as obligatory. The disabled start date has a different background from the one C gave
  // the conclusion date.
  selectReport(perda);  // B after C
  EXPECT_FALSE(boObrigDtInic);
  EXPECT_TRUE(s.depDtIni->Text().remove(u'/').trimmed().isEmpty());
  EXPECT_FALSE(s.depDtIni->isEnabled());
  EXPECT_EQ(Colors::color(s.depDtIni), clScrollBar);
  EXPECT_TRUE(s.depConIni->isEnabled()) << "B enables the completion dates C disabled";
  EXPECT_EQ(Colors::color(s.depConIni), clWindow);
  EXPECT_TRUE(s.grbLote->isEnabled());
  EXPECT_TRUE(s.btpNrLoteEstq->isEnabled());

  selectReport(abc);  // back to A
  // The editor is usable again but its flag stays false, although the same flag was true under C.
  EXPECT_TRUE(s.depDtIni->isEnabled());
  EXPECT_FALSE(boObrigDtInic) << "once a loss report was drawn, start dates stay optional";
  s.depDtIni->Clear();
  s.depDtFin->Clear();
  // With the flag off and both editors empty the start range passes, while the empty conclusion
  // range is refused because A requires it.
  EXPECT_EQ(failureOf([&] { s.Vd_Filtro_DtInic(); }), QString());
  EXPECT_EQ(failureOf([&] { s.Vd_Filtro_DtConc(); }), kDtIniDeve);
  EXPECT_EQ(focused(), s.depConIni);
}

TEST_F(FilterScreen, StartingAReportChecksInOrderThenFillsTheDeclaredParameters) {
  auto& s = screen();
  selectReport(QStringLiteral("Consumo x Perda na Produção"));
  s.medProdIni->setText(QStringLiteral("1.01.001"));
  s.medProdFin->setText(QStringLiteral("2.01.001"));

  // "Lista" without a branch: refused before the dates and the products are looked at.
  s.rbtLista->click();
  // This adds a second fault, the missing initial product, so a message about the branch proves
  // which check comes first.
  s.medProdIni->setText(QString());
  TReportParams params({{QStringLiteral("P_CDFILIAL"), ReportParamType::String}});
  bool goOn = true;
  EXPECT_EQ(failureOf([&] { s.rpddPadraoBeforeGetQueryParams(params, goOn); }), QStringLiteral("Filial deve ser informada."));
  EXPECT_EQ(focused(), s.rbtLista);
  // A refused start must not leave a half-filled set: the parameter is still unset.
  EXPECT_FALSE(params.find(QStringLiteral("P_CDFILIAL"))->isSet());

  s.rbtTodos->click();
  s.medProdIni->setText(QStringLiteral("1.01.001"));
  s.medNrLoteEstq->setText(QString());
  const QStringList names = {QStringLiteral("P_CDFILIAL"),  QStringLiteral("P_TCDFILIAL"), QStringLiteral("P_LOTE"),
                             QStringLiteral("P_TDTOP"),     QStringLiteral("P_DTINIOP"),   QStringLiteral("P_DTFINOP"),
                             QStringLiteral("P_DTCONCINI"), QStringLiteral("P_DTCONCFIM"), QStringLiteral("P_CDPRODINI"),
                             QStringLiteral("P_CDPRODFIN"), QStringLiteral("P_OUTRO")};
  // The list holds the names the screen fills and one it does not know. P_TDTOP is declared as
  // text, since it does not begin with P_DT.
  QList<ReportParamDecl> declared;
  for (const QString& n : names)
    declared.append({n, n.startsWith(u"P_DT") ? ReportParamType::DateTime : ReportParamType::String});
  TReportParams all(declared);
  s.depConIni->setText(QStringLiteral("01/03/2026"));
  s.depConFin->setText(QStringLiteral("31/03/2026"));
  // Asserted, because the values below mean nothing if a check stopped the handler before it
  // filled them.
  ASSERT_EQ(failureOf([&] { s.rpddPadraoBeforeGetQueryParams(all, goOn); }), QString());
  auto text = [&](const char* n) { return all.ParamByName(QString::fromLatin1(n)).AsString(); };
  // For all branches the list goes out empty and the companion parameter holds T.
  EXPECT_EQ(text("P_CDFILIAL"), QString());
  EXPECT_EQ(text("P_TCDFILIAL"), QStringLiteral("T"));
  EXPECT_EQ(text("P_LOTE"), QString());
  EXPECT_EQ(text("P_TDTOP"), QStringLiteral("T")) << "both start dates empty";
  // An empty date is handed over as an empty text, not as a date of value zero, even though the
  // parameter is declared as a date and time.
  EXPECT_FALSE(all.ParamByName(QStringLiteral("P_DTINIOP")).holdsDateTime());
  EXPECT_EQ(text("P_DTINIOP"), QString());
  EXPECT_TRUE(all.ParamByName(QStringLiteral("P_DTCONCINI")).holdsDateTime());
  EXPECT_EQ(all.ParamByName(QStringLiteral("P_DTCONCFIM")).AsDateTime(), DateTimeConv::fromDate(QDate(2026, 3, 31)));
  EXPECT_EQ(text("P_CDPRODINI"), QStringLiteral("1.01.001"));
  EXPECT_EQ(text("P_CDPRODFIN"), QStringLiteral("2.01.001"));
  EXPECT_FALSE(all.ParamByName(QStringLiteral("P_OUTRO")).isSet()) << "unknown parameters are left alone";

  // A name that differs only in letter case is an ordinary report: its parameters are filled.
  s.cbbReportNames->setEditable(true);
  s.cbbReportNames->setEditText(QStringLiteral("curva abc de consumo na produção"));
  TReportParams lower({{QStringLiteral("P_TCDFILIAL"), ReportParamType::String}});
  ASSERT_EQ(failureOf([&] { s.rpddPadraoBeforeGetQueryParams(lower, goOn); }), QString());
  EXPECT_EQ(lower.ParamByName(QStringLiteral("P_TCDFILIAL")).AsString(), QStringLiteral("T"));
}

// Runs the engine tests once per engine and puts its label into the test name, where googletest
// accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Engines, ScreenOnEngine,
                         ::testing::Values(DatabaseProfile::Engine::SQLite, DatabaseProfile::Engine::Firebird),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

}  // namespace
