// Saved filter sets, remembered filters and date presets on the real screen, over the company
// database of each engine.
#include "Consiste.h"
#include "DateRangePresets.h"
#include "FilterSetMenu.h"
#include "FilterSetQuestions.h"
#include "ReportRunner.h"
#include "ScreenFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QSqlError>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <deque>
#include <thread>

namespace {

const QString kPorOp = QStringLiteral("Consumo de Matéria Prima por Ordem de Produção");
const QString kPerda = QStringLiteral("Consumo x Perda na Produção");

// The answers a person gives to the name and yes-or-no questions, in turn; none left gives up.
class ScriptedQuestions : public IFilterSetQuestions {
 public:
  std::optional<QString> askName(const QString&, const QString&, const QString& initial) override {
    offered << initial;
    if (names.empty()) return std::nullopt;
    QString answer = names.front();
    names.pop_front();
    return answer;
  }
  bool confirm(const QString&, const QString& text) override {
    asked << text;
    if (confirms.empty()) return false;
    const bool answer = confirms.front();
    confirms.pop_front();
    return answer;
  }
  std::deque<QString> names;
  std::deque<bool> confirms;
  QStringList offered;
  QStringList asked;
};

// A runner that runs nothing and ends normally, as a report that was shown.
class QuietRunner : public IReportRunner {
 public:
  void run(const ReportRunRequest&) override { ++runs; }
  int runs = 0;
};

class FilterSetsFixture {
 protected:
  void install() {
    auto owned = std::make_unique<ScriptedQuestions>();
    questions = owned.get();
    previous_ = FilterSetQuestions::install(std::move(owned));
    auto runner = std::make_unique<QuietRunner>();
    runner_ = runner.get();
    ReportRunnerRegistry::install(std::move(runner));
  }
  void uninstall() {
    FilterSetQuestions::install(std::move(previous_));
    ReportRunnerRegistry::install(nullptr);
  }

  ScriptedQuestions* questions = nullptr;
  QuietRunner* runner_ = nullptr;

 private:
  std::unique_ptr<IFilterSetQuestions> previous_;
};

void type(TEdit* edit, const QString& text) {
  edit->setText(text);
  emit edit->Exit();
}

struct Typed {
  QString report, list, dtIni, dtFin, prodIni, prodFin, nameIni;
};

class FilterSets : public ScreenFixture, protected FilterSetsFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    HostSettings::settings().setValue(QStringLiteral("Host/User"), QStringLiteral("ana"));
    install();
  }
  void TearDown() override {
    uninstall();
    ScreenFixture::TearDown();
  }

  // A week's filters: a report, two branches from the list dialog, a start-date range and a
  // product range checked against the database.
  void fillWeekly() {
    auto& s = screen();
    selectReport(kPorOp);
    s.rbtLista->click();
    (*prompts_)->keyAnswers = {QStringList{QStringLiteral("0001"), QStringLiteral("0003")}};
    s.btnFilialClick(s.btnFilial);
    type(s.depDtIni, QStringLiteral("01/03/2026"));
    type(s.depDtFin, QStringLiteral("31/03/2026"));
    type(s.medProdIni, QStringLiteral("1.01.001"));
    type(s.medProdFin, QStringLiteral("1.01.002"));
  }
  Typed typed() {
    auto& s = screen();
    return {s.cbbReportNames->currentText(),
            s.rbtLista->isChecked() ? stListaFil : QStringLiteral("(todas)"),
            s.depDtIni->Text(),
            s.depDtFin->Text(),
            s.medProdIni->Text(),
            s.medProdFin->Text(),
            s.edtProdIni->text()};
  }
  static Typed weekly() {
    return {kPorOp,
            QStringLiteral("0001,0003"),
            QStringLiteral("01/03/2026"),
            QStringLiteral("31/03/2026"),
            QStringLiteral("1.01.001"),
            QStringLiteral("1.01.002"),
            QStringLiteral("Chapa de aço")};
  }
  void reopen() {
    Application().destroyForms();
    CriaProdGeral();
    QCoreApplication::processEvents();  // the screen takes its opening filters once it is up
  }
  int rowsOf(const QString& user) {
    QSqlQuery q(database_->db());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM FILTROSALVO WHERE CDUSUARIO = ?"));
    q.addBindValue(user);
    EXPECT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
    return q.value(0).toInt();
  }
};

void expectTyped(const Typed& actual, const Typed& expected) {
  EXPECT_EQ(actual.report, expected.report);
  EXPECT_EQ(actual.list, expected.list);
  EXPECT_EQ(actual.dtIni, expected.dtIni);
  EXPECT_EQ(actual.dtFin, expected.dtFin);
  EXPECT_EQ(actual.prodIni, expected.prodIni);
  EXPECT_EQ(actual.prodFin, expected.prodFin);
  EXPECT_EQ(actual.nameIni, expected.nameIni) << "the product was checked again as it went in";
}

class FilterSetsOnEngine : public FilterSets, public ::testing::WithParamInterface<DatabaseProfile::Engine> {
 protected:
  DatabaseProfile::Engine engine() const override { return GetParam(); }
  void SetUp() override {
    ERP_SKIP_UNLESS_ENGINE(GetParam());
    FilterSets::SetUp();
  }
};

// Save, clear, load, rename, default at open and delete, with the rows in the company database.
TEST_P(FilterSetsOnEngine, ASavedSetComesBackAsTypedAndFollowsTheUserToAnotherScreen) {
  auto& s = screen();
  auto& sets = s.filterSets();
  fillWeekly();
  questions->names = {QStringLiteral("  Semanal  ")};
  sets.saveAs();
  EXPECT_TRUE((*prompts_)->errors().isEmpty()) << (*prompts_)->lastError().toStdString();
  EXPECT_EQ(rowsOf(QStringLiteral("ana")), 1);

  sets.clear();
  expectTyped(typed(), {kPorOp, QStringLiteral("(todas)"), QStringLiteral("  /  /    "), QStringLiteral("  /  /    "),
                        s.medProdIni->Text(), s.medProdFin->Text(), QString()});
  EXPECT_TRUE(s.rbtTodos->isChecked());
  EXPECT_TRUE(Consiste::EmptyString(s.medProdIni->Text()));

  ASSERT_TRUE(sets.apply(QStringLiteral("Semanal")));
  expectTyped(typed(), weekly());

  questions->names = {QStringLiteral("Semana")};
  sets.rename(QStringLiteral("Semanal"));
  sets.toggleDefault(QStringLiteral("Semana"));
  sets.clear();
  // Another screen of the same user opens with the default set.
  reopen();
  expectTyped(typed(), weekly());
  EXPECT_TRUE((*prompts_)->errors().isEmpty()) << (*prompts_)->lastError().toStdString();

  questions->confirms = {true};
  screen().filterSets().remove(QStringLiteral("Semana"));
  EXPECT_EQ(rowsOf(QStringLiteral("ana")), 0);
  EXPECT_FALSE(screen().filterSets().apply(QStringLiteral("Semana")));
  EXPECT_EQ((*prompts_)->lastError(), QStringLiteral("Não há filtro salvo com o nome \"Semana\" nesta tela."));
}

INSTANTIATE_TEST_SUITE_P(Engines, FilterSetsOnEngine, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

TEST_F(FilterSets, NamesEmptyTooLongOrTakenAreAskedAgain) {
  auto& sets = screen().filterSets();
  fillWeekly();
  questions->names = {QStringLiteral("Semanal")};
  sets.saveAs();
  type(screen().depDtFin, QStringLiteral("30/03/2026"));

  // Empty, too long, taken and not replaced, then given up: nothing changes.
  questions->names = {QStringLiteral("   "), QString(61, u'x'), QStringLiteral("Semanal")};
  questions->confirms = {false};
  sets.saveAs();
  EXPECT_EQ((*prompts_)->errors(), (QStringList{QStringLiteral("Informe um nome para o filtro."),
                                                QStringLiteral("O nome do filtro tem 61 caracteres; o máximo é 60.")}));
  EXPECT_EQ(questions->asked, QStringList{QStringLiteral("Já existe um filtro \"Semanal\". Substituir?")});
  ASSERT_TRUE(sets.apply(QStringLiteral("Semanal")));
  EXPECT_EQ(screen().depDtFin->Text(), QStringLiteral("31/03/2026"));

  // Taken and replaced: one row, the new values.
  type(screen().depDtFin, QStringLiteral("30/03/2026"));
  questions->names = {QStringLiteral("Semanal")};
  questions->confirms = {true};
  sets.saveAs();
  EXPECT_EQ(rowsOf(QStringLiteral("ana")), 1);
  type(screen().depDtFin, QString());
  ASSERT_TRUE(sets.apply(QStringLiteral("Semanal")));
  EXPECT_EQ(screen().depDtFin->Text(), QStringLiteral("30/03/2026"));
}

// A set written by a newer screen names a component this one lacks, and one of its products was
// removed since: both are said, the rest loads.
TEST_F(FilterSets, UnknownComponentsAndRemovedProductsAreSaidAndTheRestLoads) {
  FilterSetStore store([this] { return database_->db(); }, QStringLiteral("MAV71400"), QStringLiteral("ana"));
  store.save({QStringLiteral("Nova versão"),
              false,
              2,
              {{QStringLiteral("cbbReportNames"), kPorOp},
               {QStringLiteral("cbxTurno"), QStringLiteral("Noite")},
               {QStringLiteral("depDtIni"), QStringLiteral("01/03/2026")},
               {QStringLiteral("depDtFin"), QStringLiteral("31/03/2026")},
               {QStringLiteral("medProdIni"), QStringLiteral("1.01.009")},
               {QStringLiteral("medProdFin"), QStringLiteral("1.01.002")}}});
  ASSERT_TRUE(screen().filterSets().apply(QStringLiteral("Nova versão")));
  EXPECT_EQ((*prompts_)->errors(), QStringList{QStringLiteral("Produto não cadastrado.")});
  ASSERT_FALSE((*prompts_)->shown.empty());
  EXPECT_EQ((*prompts_)->shown.back().text,
            QStringLiteral("O filtro \"Nova versão\" têm valores para componentes que esta tela não tem, e eles foram "
                           "ignorados: cbxTurno."));
  EXPECT_EQ(screen().depDtFin->Text(), QStringLiteral("31/03/2026"));
  EXPECT_EQ(screen().edtProdFin->text(), QStringLiteral("Barra de aço"));
}

// The last run that passed every check is what the next screen opens with; a run the screen
// refused is not, and "Limpar filtros" goes back to the screen's own defaults.
TEST_F(FilterSets, TheScreenReopensWithTheLastSuccessfulRun) {
  auto& s = screen();
  fillWeekly();
  s.runSelectedReport(ReportOutput::Preview);
  ASSERT_EQ(runner_->runs, 1);
  type(s.medProdFin, QString());  // half-typed: the run is refused
  EXPECT_EQ(failureOf([&] { s.runSelectedReport(ReportOutput::Preview); }), QStringLiteral("Produto final deve ser informado."));
  EXPECT_EQ(rowsOf(QStringLiteral("ana")), 1);

  reopen();
  expectTyped(typed(), weekly());
  HostSettings::settings().setValue(QStringLiteral("Host/User"), QStringLiteral("bruno"));
  reopen();
  EXPECT_TRUE(screen().rbtTodos->isChecked()) << "another user's screen keeps its own";
}

// Without the store the screen works, says so once, and a person's action says why it failed.
TEST_F(FilterSets, WithoutTheStoreTheScreenWorksAndSaysSoOnce) {
  exec(QStringLiteral("DROP TABLE FILTROSALVO"));
  exec(QStringLiteral("CREATE VIEW FILTROSALVO AS SELECT CDFILIAL AS CDTELA FROM FILIAL"));
  (*prompts_)->clear();
  reopen();
  fillWeekly();
  screen().runSelectedReport(ReportOutput::Preview);
  screen().runSelectedReport(ReportOutput::Preview);
  EXPECT_EQ(runner_->runs, 2);
  EXPECT_TRUE((*prompts_)->errors().isEmpty()) << (*prompts_)->lastError().toStdString();
  ASSERT_EQ((*prompts_)->shown.size(), 1u);
  EXPECT_TRUE((*prompts_)->shown[0].text.startsWith(
      QStringLiteral("Os filtros salvos não estão disponíveis agora; a tela funciona sem eles.")))
      << (*prompts_)->shown[0].text.toStdString();
  questions->names = {QStringLiteral("Semanal")};
  screen().filterSets().saveAs();
  EXPECT_TRUE((*prompts_)->lastError().startsWith(QStringLiteral("Não foi possível gravar ou ler os filtros salvos")))
      << (*prompts_)->lastError().toStdString();
}

// A company database that never had sets saved: the screen opens without a word, a store reads
// no sets whether it reads or writes first, and the first save makes the table.
TEST_F(FilterSets, ADatabaseWithoutTheTableOpensQuietlyAndTheFirstSaveMakesIt) {
  for (const bool readFirst : {true, false}) {
    exec(QStringLiteral("DROP TABLE FILTROSALVO"));
    (*prompts_)->clear();
    reopen();
    EXPECT_TRUE((*prompts_)->shown.empty()) << (*prompts_)->shown.front().text.toStdString();
    FilterSetStore store([this] { return database_->db(); }, QStringLiteral("MAV71400"), QStringLiteral("ana"));
    if (readFirst) {
      EXPECT_EQ(store.defaultName(), std::nullopt);
      EXPECT_TRUE(store.names().isEmpty());
    }
    store.save({QStringLiteral("Mensal"), true, 1, {{QStringLiteral("depDtIni"), QStringLiteral("01/02/2026")}}});
    EXPECT_EQ(store.names(), QStringList{QStringLiteral("Mensal")}) << "read first: " << readFirst;
    EXPECT_EQ(store.defaultName(), QStringLiteral("Mensal"));
  }
}

// Two desktops of one user save the same name: the later save is what both read, whole.
TEST_P(FilterSetsOnEngine, TheLaterOfTwoSavesOfOneNameWins) {
  const QSqlDatabase other = database_->openConnection(QStringLiteral("otherDesktop"));
  FilterSetStore first([this] { return database_->db(); }, QStringLiteral("MAV71400"), QStringLiteral("ana"));
  FilterSetStore second([other] { return other; }, QStringLiteral("MAV71400"), QStringLiteral("ana"));
  first.save({QStringLiteral("Mensal"), false, 1, {{QStringLiteral("depDtIni"), QStringLiteral("01/02/2026")}}});
  second.save(
      {QStringLiteral("Mensal"),
       false,
       1,
       {{QStringLiteral("depDtIni"), QStringLiteral("01/03/2026")}, {QStringLiteral("depDtFin"), QStringLiteral("31/03/2026")}}});
  const auto read = first.load(QStringLiteral("Mensal"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values.size(), 2);
  EXPECT_EQ(read->values.at(0).text, QStringLiteral("01/03/2026"));
  EXPECT_EQ(first.names(), QStringList{QStringLiteral("Mensal")});
}

// Two desktops saving one name at the same moment: the second waits for the first's transaction
// and then replaces its row, so the later save is what is read, whole.
TEST_P(FilterSetsOnEngine, TwoSavesAtOnceLeaveTheLaterWhole) {
  QSqlDatabase first = database_->db();
  ASSERT_TRUE(first.transaction());
  {
    QSqlQuery q(first);
    ASSERT_TRUE(
        q.exec(QStringLiteral("INSERT INTO FILTROSALVO (CDTELA, CDUSUARIO, NMFILTRO, NRVERSAO, FLPADRAO, DSVALORES) "
                              "VALUES ('MAV71400', 'ana', 'Mensal', 1, 'N', '[[\"depDtIni\",\"01/02/2026\"]]')")))
        << q.lastError().text().toStdString();
  }
  std::atomic<bool> saved = false;
  QString failure;
  std::thread other([&] {
    {
      const QSqlDatabase db = database_->openConnection(QStringLiteral("otherDesktop"));
      FilterSetStore second([db] { return db; }, QStringLiteral("MAV71400"), QStringLiteral("ana"));
      try {
        second.save({QStringLiteral("Mensal"), false, 1, {{QStringLiteral("depDtIni"), QStringLiteral("01/03/2026")}}});
        saved = true;
      } catch (const FilterStoreError& e) {
        failure = e.userText();
      }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("otherDesktop"));
  });
  QTest::qWait(500);
  EXPECT_FALSE(saved) << "the second save did not wait for the first transaction";
  ASSERT_TRUE(first.commit());
  other.join();
  ASSERT_TRUE(saved) << failure.toStdString();
  FilterSetStore reader([first] { return first; }, QStringLiteral("MAV71400"), QStringLiteral("ana"));
  const auto read = reader.load(QStringLiteral("Mensal"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values, (QList<FilterValue>{{QStringLiteral("depDtIni"), QStringLiteral("01/03/2026")}}));
}

// Shift+F2 in a date editor offers the periods; choosing one types both ends, and the editors'
// exit checks run as if the user had typed them.
TEST_F(FilterSets, DatePresetsFillEveryPairFromTheKeyboard) {
  auto& s = screen();
  selectReport(QStringLiteral("Curva ABC de Consumo na Produção"));
  const auto& pairs = s.filterSets().datePresets().pairs();
  ASSERT_EQ(pairs.size(), 2);
  EXPECT_EQ(pairs[0].initial, s.depDtIni);
  EXPECT_EQ(pairs[1].final, s.depConFin);
  EXPECT_TRUE(s.depConIni->accessibleDescription().contains(QStringLiteral("escolhe um período")));

  DateRangePresets::apply(pairs[1], DatePreset::LastMonth, QDate(2024, 3, 15));
  EXPECT_EQ(s.depConIni->Text(), QStringLiteral("01/02/2024"));
  EXPECT_EQ(s.depConFin->Text(), QStringLiteral("29/02/2024"));

  // The menu opens on Shift+F2; its accelerator E picks "Esta semana".
  s.activateWindow();
  s.depDtIni->setFocus();
  QTimer::singleShot(0, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    QTest::keyClick(menu, Qt::Key_E);
  });
  QTest::keyClick(s.depDtIni, Qt::Key_F2, Qt::ShiftModifier);
  const DateRange week = DatePresets::rangeOf(DatePreset::ThisWeek, QDate::currentDate(), Qt::Monday);
  EXPECT_EQ(s.depDtIni->Text(), week.from.toString(QStringLiteral("dd/MM/yyyy")));
  EXPECT_EQ(s.depDtFin->Text(), week.to.toString(QStringLiteral("dd/MM/yyyy")));

  // A pair the report disables takes nothing.
  selectReport(kPerda);
  DateRangePresets::apply(pairs[0], DatePreset::Today);
  EXPECT_TRUE(Consiste::EmptyString(s.depDtIni->Text()));
}

}  // namespace

namespace {

// The pictures of docs/user-guide.md, taken from the real screen:
// ERP_UPDATE_PICTURES=1 xvfb-run -a env QT_QPA_PLATFORM=xcb build/bin/screen_tests --gtest_filter='*Pictures*'
TEST_F(FilterSets, PicturesForTheUserGuide) {
  if (qEnvironmentVariable("ERP_UPDATE_PICTURES") != u"1") GTEST_SKIP() << "ERP_UPDATE_PICTURES=1 takes the pictures";
  const QString docs = TestPaths::sourceDir() + QStringLiteral("/docs/");
  auto& s = screen();
  fillWeekly();
  questions->names = {QStringLiteral("Semanal")};
  s.filterSets().saveAs();
  questions->names = {QStringLiteral("Fechamento do mês")};
  s.filterSets().saveAs();
  s.filterSets().toggleDefault(QStringLiteral("Semanal"));
  s.activateWindow();
  QTest::qWait(100);

  // The screen beside its Filtros menu, with the list of saved sets open.
  QMenu* menu = s.filterSets().menu();
  menu->popup(s.filterSets().button()->mapToGlobal(QPoint(0, s.filterSets().button()->height())));
  QTest::qWait(200);
  QImage screenImage = s.grab().toImage();
  QImage menuImage = menu->grab().toImage();
  auto* apply = menu->findChild<QMenu*>(QStringLiteral("mnuFiltroPadrao"));
  ASSERT_NE(apply, nullptr);
  apply->popup(menu->mapToGlobal(QPoint(menu->width(), menu->actionGeometry(apply->menuAction()).top())));
  QTest::qWait(200);
  QImage subImage = apply->grab().toImage();
  QImage all(screenImage.width() + menuImage.width() + subImage.width() + 20,
             std::max({screenImage.height(), menuImage.height() + 30, subImage.height() + 120}), QImage::Format_ARGB32);
  all.fill(Qt::white);
  {
    QPainter p(&all);
    p.drawImage(0, 0, screenImage);
    p.drawImage(screenImage.width() + 10, 30, menuImage);
    p.drawImage(screenImage.width() + menuImage.width() + 20, 30 + menu->actionGeometry(apply->menuAction()).top(), subImage);
  }
  apply->close();
  menu->close();
  EXPECT_TRUE(all.save(docs + QStringLiteral("filtros-menu.png")));

  // Shift+F2 in a date editor: the periods.
  QMenu periods;
  periods.addAction(QStringLiteral("x"));
  s.depDtIni->setFocus();
  QTimer::singleShot(300, [&] {
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!open) return;
    const QImage editor = s.grbInicOP->grab().toImage();
    const QImage list = open->grab().toImage();
    QImage both(std::max(editor.width(), list.width() + 48), editor.height() + list.height(), QImage::Format_ARGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, editor);
    p.drawImage(48, editor.height(), list);
    p.end();
    both.save(docs + QStringLiteral("periodo-menu.png"));
    open->close();
  });
  QTest::keyClick(s.depDtIni, Qt::Key_F2, Qt::ShiftModifier);

  // The question of a name already taken, as the real dialog asks it.
  QInputDialog dialog(&s);
  dialog.setWindowTitle(QStringLiteral("Salvar filtros"));
  dialog.setLabelText(QStringLiteral("Nome do filtro:"));
  dialog.setTextValue(QStringLiteral("Semanal"));
  dialog.show();
  QTest::qWait(200);
  EXPECT_TRUE(dialog.grab().save(docs + QStringLiteral("salvar-filtro.png")));
}

}  // namespace
