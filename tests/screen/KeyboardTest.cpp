// The filter screen worked from the keyboard alone, and its behaviour following the state of its
// controls however the state changed.
#include "ScreenFixture.h"

#include "Consiste.h"
#include "ListChoiceDialog.h"
#include "QtPrompts.h"
#include "ReportRunner.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

using Keyboard = ScreenFixture;

// Counts the reports that start, without running them.
class CountingRunner : public IReportRunner {
 public:
  // The registry takes ownership of the runner, so the count lives in the test, which can read it
  // without keeping a pointer to the runner.
  explicit CountingRunner(int* runs) : runs_(runs) {}
  void run(const ReportRunRequest&) override { ++*runs_; }

 private:
  // Not owned: the counter must outlive the installed runner, so a test takes the runner out of
  // the registry before its local counter goes away.
  int* runs_;
};

// The real dialogs in place of the scripted ones for one test.
class RealDialogs {
 public:
  // Installing hands back the prompts that were in place. They are held here, so the scripted
  // answers are not consulted while this object lives.
  RealDialogs() : previous_(Prompts::install(std::make_unique<QtPrompts>())) {}
  // Restoring in the destructor also covers a test that an ASSERT ends early.
  ~RealDialogs() { Prompts::install(std::move(previous_)); }

 private:
  std::unique_ptr<IPrompts> previous_;
};

// Runs the steps on the modal dialog as soon as it is up (the key that opened it waits for it).
void whenModalOpens(std::function<void(QWidget*)> steps) {
  // Must be called before the key that opens the dialog. That key press blocks inside the dialog's
  // own event loop, and it is this loop that fires the timer. The steps are moved into the timer
  // because this function returns before they run.
  QTimer::singleShot(0, [steps = std::move(steps)] {
    QWidget* modal = QApplication::activeModalWidget();
    // With no modal dialog the steps are skipped without a failure, so a test that depends on them
    // has to record that they ran, as `seen` does in the Esc test.
    if (!modal) return;
    EXPECT_TRUE(QTest::qWaitForWindowActive(modal));
    // The steps have to end by closing the dialog, or the key press that opened it does not
    // return.
    steps(modal);
  });
}

// Focus moves, and exit checks run, only in the active window.
void activate(QWidget* screen) {
  screen->window()->show();
  screen->window()->activateWindow();
  // A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
  // test goes on.
  ASSERT_TRUE(QTest::qWaitForWindowActive(screen->window()));
}

// Gives null when no calendar is showing. A popup that still exists but is hidden does not count,
// so null also serves as the check that the calendar closed.
QCalendarWidget* openCalendar() {
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->objectName() == u"calendarPopup" && top->isVisible()) return top->findChild<QCalendarWidget*>();
  return nullptr;
}

int openCalendars() {
  int open = 0;
  // Each window adds 0 or 1, since the && is evaluated before the +=.
  for (QWidget* top : QApplication::topLevelWidgets()) open += top->objectName() == u"calendarPopup" && top->isVisible();
  return open;
}

// The day the calendar highlights: the selected cell of its grid.
QString highlightedDay(QCalendarWidget* calendar) {
  auto* grid = calendar->findChild<QTableView*>();
  const auto cells = grid->selectionModel()->selectedIndexes();
  // Any count other than one gives a text such as "(0 cells)", which equals no day number, so the
  // comparison fails and its message shows the count.
  return cells.size() == 1 ? cells.first().data().toString() : QStringLiteral("(%1 cells)").arg(cells.size());
}

TEST_F(Keyboard, EnterWalksTheTabOrderRunsEachExitCheckAndStartsNothing) {
  auto& s = screen();
  int runs = 0;
  // If Enter reached a button that starts a report, the run would be counted here instead of
  // carried out.
  ReportRunnerRegistry::install(std::make_unique<CountingRunner>(&runs));
  selectReport(QStringLiteral("Consumo x Perda na Produção"));
  activate(&s);
  s.medProdIni->setFocus();
  // Only the digits are typed; the editor's mask supplies the dots, so 101001 stands for 1.01.001.
  QTest::keyClicks(s.medProdIni, QStringLiteral("101001"));
  QTest::keyClick(s.medProdIni, Qt::Key_Return);
  EXPECT_EQ(focused(), s.medProdFin);
  EXPECT_EQ(s.edtProdIni->text(), QStringLiteral("Chapa de aço")) << "the code was checked on the way out";

  // Enter and Tab go the same way, all round the screen and back.
  QWidget* start = s.cbbReportNames;
  start->setFocus();
  QStringList byTab, byEnter;
  for (int i = 0; i < 14; ++i) {
    // The key goes to whichever widget has the focus now, so each press starts where the last one
    // landed.
    QTest::keyClick(focused(), Qt::Key_Tab);
    byTab << focused()->objectName();
  }
  start->setFocus();
  for (int i = 0; i < 14; ++i) {
    // Alternates the two Enter keys: even steps press the main Return, odd steps the keypad's
    // Enter, which carries the keypad modifier.
    QTest::keyClick(focused(), i % 2 ? Qt::Key_Enter : Qt::Key_Return, i % 2 ? Qt::KeypadModifier : Qt::NoModifier);
    byEnter << focused()->objectName();
  }
  EXPECT_EQ(byEnter, byTab);
  // Equal lists alone would also come from a focus that never moved; finding a completion-date
  // editor shows that the walk went across the screen.
  EXPECT_TRUE(byEnter.contains(QStringLiteral("depConIni")));
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE((*prompts_)->errors().isEmpty()) << (*prompts_)->lastError().toStdString();
  // The runner points at the local `runs`, so it has to go before the test returns.
  ReportRunnerRegistry::install(nullptr);
}

TEST_F(Keyboard, F2InAnEditorOpensItsSearchAndTheButtonSaysSo) {
  auto& s = screen();
  for (TBtnPesquisa* button : {s.btnFilial, s.btnProdIni, s.btnProdFin, s.btpNrLoteEstq}) {
    EXPECT_TRUE(button->toolTip().startsWith(QStringLiteral("Pesquisar (F2)"))) << button->objectName().toStdString();
    EXPECT_TRUE(button->accessibleDescription().contains(QStringLiteral("F2"))) << button->objectName().toStdString();
    // The buttons stay out of the tab order, which leaves F2 in the editor as the keyboard's way
    // to the search.
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  }
  EXPECT_TRUE(s.btnProdIni->accessibleDescription().startsWith(QStringLiteral("Tecla F2 em Produto: Inicial abre a pesquisa.")));
  // The description is read through the accessibility interface, as a screen reader gets it. The
  // casts give the list one element type, since the editors are of different classes.
  for (QWidget* editor :
       {static_cast<QWidget*>(s.medProdIni), static_cast<QWidget*>(s.rbtLista), static_cast<QWidget*>(s.depConFin)})
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(editor)
                    ->text(QAccessible::Description)
                    .startsWith(QStringLiteral("Tecla F2 abre ")))
        << editor->objectName().toStdString() << " "
        << QAccessible::queryAccessibleInterface(editor)->text(QAccessible::Description).toStdString();

  (*prompts_)->rowAnswers = {0};
  // The single scripted answer, row 0, is used up here, which is why the next search finds none
  // and counts as cancelled.
  QTest::keyClick(s.medProdIni, Qt::Key_F2);
  ASSERT_EQ((*prompts_)->searches.size(), 1u);
  EXPECT_EQ(s.medProdIni->Text(), QStringLiteral("1.01.001"));
  QTest::keyClick(s.medProdFin, Qt::Key_F2);  // no answer: cancelled
  // The second search was really opened and then cancelled; without this count, a key that did
  // nothing would pass the next check too.
  EXPECT_EQ((*prompts_)->searches.size(), 2u);
  EXPECT_TRUE(Consiste::EmptyString(s.medProdFin->Text())) << "a cancelled search leaves the editor as it was";

  // Under "Todos" the list button is off, and so is its key.
  QTest::keyClick(s.rbtLista, Qt::Key_F2);
  // No list was even asked for, so the key follows the button's enabled state.
  EXPECT_TRUE((*prompts_)->lists.empty());
}

TEST_F(Keyboard, TheBranchListWorkedByKeyboardComesBackWholeAndStaysInSight) {
  auto& s = screen();
  RealDialogs real;
  activate(&s);
  s.rbtTodos->setFocus();
  // The arrow both moves to the other radio button and checks it, and that change is what enables
  // the list button.
  QTest::keyClick(s.rbtTodos, Qt::Key_Down);
  ASSERT_TRUE(s.rbtLista->isChecked());
  ASSERT_TRUE(s.btnFilial->isEnabled());
  EXPECT_TRUE(s.btnFilial->toolTip().endsWith(QStringLiteral("Filial: nenhuma escolhida")));

  QString typedAhead;
  whenModalOpens([&](QWidget* dialog) {
    auto* filter = dialog->findChild<QLineEdit*>(QStringLiteral("edtFiltro"));
    auto* list = dialog->findChild<QTableView*>(QStringLiteral("grdLista"));
    QTest::keyClick(filter, Qt::Key_Down);  // into the list, on its first row
    QTest::keyClick(list, Qt::Key_Space);   // 0001
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Space);  // 0002
    // Typing ahead moves the current row without checking it. The current row is then Recife while
    // the checked ones are 0001 and 0002, so the result tells whether Enter takes the checks or
    // the current row.
    QTest::keyClicks(list, QStringLiteral("filial r"));
    typedAhead = list->currentIndex().siblingAtColumn(1).data().toString();
    QTest::keyClick(list, Qt::Key_Return);
  });
  // Returns only after the dialog has closed, so what the steps stored can be read on the next
  // line.
  QTest::keyClick(s.rbtLista, Qt::Key_F2);
  EXPECT_EQ(typedAhead, QStringLiteral("Filial Recife"));
  EXPECT_EQ(stListaFil, QStringLiteral("0001,0002")) << "Enter confirms the rows checked, as they stand";
  EXPECT_TRUE(s.btnFilial->toolTip().endsWith(QStringLiteral("\nFilial: 0001,0002")));
  EXPECT_TRUE(s.btnFilial->accessibleDescription().endsWith(QStringLiteral(" Filial: 0001,0002")));
  EXPECT_EQ(Application().statusText(), QStringLiteral("Filial: 0001,0002"));

  // Esc cancels: the list stays as it was, whatever was checked meanwhile.
  whenModalOpens([](QWidget* dialog) {
    auto* list = dialog->findChild<QTableView*>(QStringLiteral("grdLista"));
    list->setFocus();
    // Changes a check before cancelling, so that a dialog which applied changes at once would
    // alter the list.
    QTest::keyClick(list, Qt::Key_Space);
    QTest::keyClick(list, Qt::Key_Escape);
  });
  QTest::keyClick(s.rbtLista, Qt::Key_F2);
  EXPECT_EQ(stListaFil, QStringLiteral("0001,0002"));

  // The dialog had taken the activation, and focus moves only in the active window.
  activate(&s);
  s.rbtLista->setFocus();
  QTest::keyClick(s.rbtLista, Qt::Key_Up);
  EXPECT_TRUE(s.rbtTodos->isChecked());
  EXPECT_EQ(Application().statusText(), QStringLiteral("Filial: todas"));
}

TEST_F(Keyboard, EscInTheSearchDialogKeepsTheEditorAsItWas) {
  auto& s = screen();
  RealDialogs real;
  activate(&s);
  // Code and description are both filled, so that losing or replacing either one shows afterwards.
  s.medProdIni->setText(QStringLiteral("1.01.002"));
  s.edtProdIni->setText(QStringLiteral("Barra de aço"));
  s.medProdIni->setFocus();
  bool seen = false;
  whenModalOpens([&](QWidget* dialog) {
    // Without this flag the test would pass even if no dialog had opened, since the editor would
    // be unchanged then too.
    seen = true;
    QTest::keyClicks(dialog->focusWidget(), QStringLiteral("parafuso"));
    QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
  });
  QTest::keyClick(s.medProdIni, Qt::Key_F2);
  EXPECT_TRUE(seen);
  EXPECT_EQ(s.medProdIni->Text(), QStringLiteral("1.01.002"));
  EXPECT_EQ(s.edtProdIni->text(), QStringLiteral("Barra de aço"));
}

TEST_F(Keyboard, TheCalendarOpensOnTheEditorsDateOrTodayAndInsertsTheDayItHighlights) {
  auto& s = screen();
  selectReport(QStringLiteral("Consumo x Perda na Produção"));  // completion dates open for typing
  activate(&s);
  const QDate today = QDate::currentDate();
  // One case each: what is typed, the keys pressed in the calendar, the day it opens on and the
  // day inserted. In the third, 5 March goes Right to the 6th and Down a week to the 13th; in the
  // fourth the move is dropped by Esc.
  struct Row {
    const char* typed;
    std::vector<Qt::Key> keys;  // pressed in the calendar, after it opened
    QDate opensOn;
    QDate inserted;  // invalid: the text stays as typed
  } rows[] = {
      {"", {Qt::Key_Return}, today, today},
      {"05032026", {Qt::Key_Return}, QDate(2026, 3, 5), QDate(2026, 3, 5)},
      {"05032026", {Qt::Key_Right, Qt::Key_Down, Qt::Key_Enter}, QDate(2026, 3, 5), QDate(2026, 3, 13)},
      {"05032026", {Qt::Key_Right, Qt::Key_Escape}, QDate(2026, 3, 5), QDate()},
      {"", {Qt::Key_Escape}, today, QDate()},
  };
  for (const auto& row : rows) {
    const QString name = QString::fromLatin1(row.typed) + QStringLiteral(" then %1 keys").arg(row.keys.size());
    s.depConIni->Clear();
    s.depConIni->setFocus();
    // The mask is filled from the cursor on, so typing has to start at its first position for
    // 05032026 to become 05/03/2026.
    s.depConIni->setCursorPosition(0);
    QTest::keyClicks(s.depConIni, QString::fromLatin1(row.typed));
    // Taken after typing, because this is the text that Esc must leave; for an empty row it is the
    // blank mask.
    const QString before = s.depConIni->Text();
    QTest::keyClick(s.depConIni, Qt::Key_F2);
    QCalendarWidget* calendar = openCalendar();
    ASSERT_NE(calendar, nullptr) << name.toStdString();
    EXPECT_EQ(calendar->selectedDate(), row.opensOn) << name.toStdString();
    EXPECT_EQ(highlightedDay(calendar), QString::number(row.opensOn.day())) << name.toStdString();
    QWidget* grid = calendar->findChild<QTableView*>();
    QTest::keyClick(grid, Qt::Key_F2);  // pressed again while it is open: still the one calendar
    EXPECT_EQ(openCalendars(), 1) << name.toStdString();
    for (Qt::Key key : row.keys) {
      // Checked before the key is sent, because that key closes the calendar and there is no grid
      // left to read.
      if (key == Qt::Key_Return || key == Qt::Key_Enter)  // the day about to go in is the one highlighted
        EXPECT_EQ(highlightedDay(calendar), QString::number(calendar->selectedDate().day())) << name.toStdString();
      QTest::keyClick(grid, key);
    }
    EXPECT_EQ(openCalendar(), nullptr) << name.toStdString();
    EXPECT_EQ(s.depConIni->Text(), row.inserted.isValid() ? row.inserted.toString(QStringLiteral("dd/MM/yyyy")) : before)
        << name.toStdString();
  }

  // A click inserts the day clicked.
  s.depConIni->setText(QStringLiteral("05/03/2026"));
  QTest::keyClick(s.depConIni, Qt::Key_F2);
  QCalendarWidget* calendar = openCalendar();
  ASSERT_NE(calendar, nullptr);
  auto* grid = calendar->findChild<QTableView*>();
  QModelIndex twentieth;
  // Row 0 holds the weekday names. The 20th appears once in a month's grid: the days borrowed from
  // the neighbouring months are the last ones of one and the first ones of the other.
  for (int row = 1; row < grid->model()->rowCount() && !twentieth.isValid(); ++row)
    for (int column = 0; column < grid->model()->columnCount(); ++column)
      if (grid->model()->index(row, column).data().toInt() == 20) twentieth = grid->model()->index(row, column);
  ASSERT_TRUE(twentieth.isValid());
  // The click goes to the viewport because the cells are drawn there and visualRect uses its
  // coordinates.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(twentieth).center());
  EXPECT_EQ(s.depConIni->Text(), QStringLiteral("20/03/2026"));

  // The calendar's button says its key; a disabled editor opens none.
  auto* button = s.depConIni->findChild<QToolButton*>();
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Calendário (F2)"));
  EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Tecla F2 no campo de data abre o calendário."));
  QTest::keyClick(s.depDtIni, Qt::Key_F2);
  EXPECT_EQ(openCalendar(), nullptr) << "the start dates are disabled for a loss report";
}

// The branch handlers run when a radio button's checked state changes, whoever changed it, and
// not when nothing changed.
TEST_F(Keyboard, BranchHandlersFollowTheCheckedStateHoweverItChanged) {
  auto& s = screen();
  activate(&s);
  using Way = std::function<void(QRadioButton*)>;
  // Builds a way of changing the button that performs the named accessibility action, as assistive
  // software would, with no mouse or key event.
  auto accessibilityAction = [](const QString& action) {
    return [action](QRadioButton* target) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(target);
      ASSERT_TRUE(a && a->actionInterface());
      a->actionInterface()->doAction(action);
      QTest::qWait(250);  // a press is an animated click
    };
  };
  struct Row {
    const char* way;
    Way apply;
  } rows[] = {
      {"mouse", [](QRadioButton* target) { QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(6, target->height() / 2)); }},
      {"keyboard",
       [&s](QRadioButton* target) {
         // Arrows move to the other button and check it; Space on the checked one changes nothing.
         QRadioButton* other = target == s.rbtLista ? s.rbtTodos : s.rbtLista;
         // Each way is applied to rbtLista twice, and the second time it is already checked.
         // Arriving by arrow from the other button would then be a real change, so Space is
         // pressed instead.
         if (target->isChecked()) {
           QTest::keyClick(target, Qt::Key_Space);
         } else {
           other->setFocus();
           // rbtTodos comes before rbtLista, so Down leads to the list button and Up leads back.
           QTest::keyClick(other, target == s.rbtLista ? Qt::Key_Down : Qt::Key_Up);
         }
       }},
      {"accessibility toggle", accessibilityAction(QAccessibleActionInterface::toggleAction())},
      {"accessibility press", accessibilityAction(QAccessibleActionInterface::pressAction())},
      {"code", [](QRadioButton* target) { target->setChecked(true); }},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(s.rbtTodos->isChecked()) << row.way;
    // A leftover choice that only the handler clears: if the handler did not run, 0009 would still
    // be here after the change.
    stListaFil = QStringLiteral("0009");
    row.apply(s.rbtLista);
    EXPECT_TRUE(s.rbtLista->isChecked()) << row.way;
    EXPECT_TRUE(s.btnFilial->isEnabled()) << row.way;
    EXPECT_TRUE(stListaFil.isEmpty()) << row.way;

    stListaFil = QStringLiteral("0001");
    row.apply(s.rbtLista);  // already checked: no change, so the choice stays
    EXPECT_EQ(stListaFil, QStringLiteral("0001")) << row.way;

    row.apply(s.rbtTodos);
    EXPECT_TRUE(s.rbtTodos->isChecked()) << row.way;
    EXPECT_FALSE(s.btnFilial->isEnabled()) << row.way;
    EXPECT_TRUE(stListaFil.isEmpty()) << row.way;
  }
}

}  // namespace
