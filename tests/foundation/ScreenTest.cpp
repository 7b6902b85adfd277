/*
 * Drives a real report screen with no person at it: a subclass of the form notes drawing calls and
 * parameter names, and a recording runner stands where the report engine would be. The fixture
 * points the host settings at a folder of report definitions and then creates the form, whose
 * combo lists the titles found there. A test picks a title, starts the report and compares what
 * the form and the runner wrote down. The settings path, the application's forms and the installed
 * runner are shared by the whole process, so each test has to set up what it relies on.
 */
#include "EAbort.h"
#include "ErpError.h"
#include "HostSettings.h"
#include "ReportRunner.h"
#include "ScriptedPrompts.h"
#include "THostApplication.h"
#include "TestPaths.h"
#include "TfrmDadosGerRel.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A report screen of the tests: counts the drawing calls and answers the parameter event.
class CountingScreen : public TfrmDadosGerRel {
 public:
  CountingScreen() {
    lblCodRel->setText(QStringLiteral("MAV714"));
    // The names are noted before the abort can be thrown, so seenParams is filled even for a run
    // that is stopped here. Clearing first keeps the names of an earlier run out.
    rpddPadrao->BeforeGetQueryParams = [this](TReportParams& params, bool&) {
      seenParams.clear();
      for (const auto& p : params.items()) seenParams << p.Name();
      if (abortParams) throw EAbort();
      if (Qrddlgs::ExistParam(params, QStringLiteral("P_TCDFILIAL")))
        params.ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
    };
  }
  // The base class still does the drawing; the override only keeps the index and state of the
  // call, so that a test can tell the edit part (odComboBoxEdit set) from a line of the list.
  void cbbReportNamesDrawItem(TOwnerDrawComboBox* control, int index, const QRect& rect, TOwnerDrawState state) override {
    TfrmDadosGerRel::cbbReportNamesDrawItem(control, index, rect, state);
    draws.push_back({index, state});
  }
  struct Draw {
    int index;
    TOwnerDrawState state;
  };
  std::vector<Draw> draws;
  QStringList seenParams;
  bool abortParams = false;
};

// Writes one line per run instead of a report: the title and the value P_TCDFILIAL has at that
// moment, or "-" when the report lacks the parameter. A line that ends in "=T" therefore shows
// that the screen's parameter event ran before the runner was called.
class RecordingRunner : public IReportRunner {
 public:
  // The list stays the caller's and must outlive the last run; the registry takes over the runner
  // itself.
  explicit RecordingRunner(QStringList* log) : log_(log) {}
  void run(const ReportRunRequest& request) override {
    const TReportParam* p = request.params->find(QStringLiteral("P_TCDFILIAL"));
    *log_ << request.definition->title + QStringLiteral(" P_TCDFILIAL=") + (p ? p->AsString() : QStringLiteral("-"));
  }

 private:
  QStringList* log_;
};

class BaseScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings file lies in the temporary folder, so the values written by the tests stay out
    // of any real host settings.
    HostSettings::setPath(dir_.filePath(QStringLiteral("host.ini")));
    HostSettings::settings().setValue(QStringLiteral("Reports/Folder"), TestPaths::sourceDir() + QStringLiteral("/reports"));
    // The form comes last because it needs the folder set above. CreateForm fills in screen_, but
    // the application keeps the form and destroyForms() ends it.
    Application().CreateForm(screen_);
  }
  void TearDown() override {
    Application().destroyForms();
    HostSettings::setPath(QString());
  }
  // findText() gives -1 for a title that is not listed, so a caller checks the index before
  // selecting it.
  int indexOf(const char* title) const { return screen_->cbbReportNames->findText(QString::fromUtf8(title)); }

  QTemporaryDir dir_;
  ScopedScriptedPrompts prompts_;
  CountingScreen* screen_ = nullptr;
};

TEST_F(BaseScreenTest, TheDrawingHandlerRunsForTheEditPartAndEveryListLineOnEachRepaint) {
  auto* combo = screen_->cbbReportNames;
  ASSERT_GE(combo->count(), 3);
  // Drops the drawing done while the form was being set up, so that only the two grabs below are
  // counted.
  screen_->draws.clear();
  // grab() renders the widget at once, without waiting for the event loop, so two grabs mean two
  // repaints and two calls for the edit part.
  combo->grab();
  combo->grab();
  const auto editDraws =
      std::count_if(screen_->draws.begin(), screen_->draws.end(), [](const auto& d) { return d.state & odComboBoxEdit; });
  EXPECT_EQ(editDraws, 2);
  EXPECT_EQ(screen_->draws.back().index, combo->currentIndex());

  screen_->draws.clear();
  combo->showPopup();
  // The open list is a widget of its own that a grab of the combo does not include, so its
  // viewport is rendered separately while the popup is still up.
  combo->view()->viewport()->grab();
  combo->hidePopup();
  // A set, because showing and grabbing may each draw the same line. With four reports the indexes
  // must come to {0, 1, 2, 3}, however often each was drawn.
  std::set<int> lines;
  for (const auto& d : screen_->draws)
    if (!(d.state & odComboBoxEdit)) lines.insert(d.index);
  EXPECT_EQ(static_cast<int>(lines.size()), combo->count());
}

TEST_F(BaseScreenTest, StartingAReportHandsItsParametersToTheScreenThenRuns) {
  QStringList runs;
  ReportRunnerRegistry::install(std::make_unique<RecordingRunner>(&runs));
  const int perda = indexOf("Consumo x Perda na Produção");
  ASSERT_GE(perda, 0);
  screen_->cbbReportNames->setCurrentIndex(perda);
  screen_->runSelectedReport(ReportOutput::Preview);
  EXPECT_TRUE(screen_->seenParams.contains(QStringLiteral("P_TCDFILIAL"))) << qPrintable(screen_->seenParams.join(u','));
  EXPECT_EQ(runs, QStringList{QStringLiteral("Consumo x Perda na Produção P_TCDFILIAL=T")});

  // A validation that aborts in the parameter event keeps the report from running.
  screen_->abortParams = true;
  // The exception leaves through the parameter event before the runner is reached, so the log
  // still holds just the line of the first run.
  EXPECT_THROW(screen_->runSelectedReport(ReportOutput::Preview), EAbort);
  EXPECT_EQ(runs.size(), 1);

  // With no runner installed (the shell installs the report engine at start) the run stops with
  // a message that says so, and nothing runs.
  ReportRunnerRegistry::install(nullptr);
  // Switched off again so that an EAbort from the event cannot be what stops the next run.
  screen_->abortParams = false;
  // Caught by hand rather than with EXPECT_THROW, because both texts of the error are compared:
  // the one for the user and the one for the log.
  try {
    screen_->runSelectedReport(ReportOutput::Preview);
    ADD_FAILURE() << "a report ran with no runner installed";
  } catch (const ErpError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("O gerador de relatórios não está instalado: o relatório não pode ser emitido."));
    EXPECT_TRUE(e.logText().startsWith(QStringLiteral("no report runner installed")));
  }
  EXPECT_EQ(runs.size(), 1);
}

TEST_F(BaseScreenTest, ControlsAreNamedAndReadableThroughTheAccessibilityTree) {
  struct Row {
    const char* objectName;
    QAccessible::Role role;
    const char* name;
  } rows[] = {
      {"btnVisualizar", QAccessible::Button, "Visualizar"},
      {"btnImprimir", QAccessible::Button, "Imprimir"},
      {"btnExportar", QAccessible::ButtonMenu, "Exportar"},
      {"grbDadosRel", QAccessible::Grouping, "Dados do relatório"},
  };
  for (const auto& row : rows) {
    auto* widget = screen_->findChild<QWidget*>(QString::fromLatin1(row.objectName));
    // The ASSERT ends the test here, before a null widget is passed on and used.
    ASSERT_NE(widget, nullptr) << row.objectName;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(iface, nullptr) << row.objectName;
    EXPECT_EQ(iface->role(), row.role) << row.objectName;
    EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(row.name)) << row.objectName;
  }
  // The code labels read as their values; what the value is goes in the description.
  for (QLabel* code : {screen_->lblCodRel, screen_->lblCodTela}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(code);
    EXPECT_EQ(iface->role(), QAccessible::StaticText);
    EXPECT_EQ(iface->text(QAccessible::Name), code->text());
    // The prefix ends at the "d" so that one check fits the descriptions of both labels.
    EXPECT_TRUE(iface->text(QAccessible::Description).startsWith(QStringLiteral("Código d")));
  }
  // The combo reads as the selected report, labelled by the caption beside it.
  QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(screen_->cbbReportNames);
  EXPECT_EQ(combo->role(), QAccessible::ComboBox);
  EXPECT_EQ(combo->text(QAccessible::Name), screen_->cbbReportNames->currentText());
  // Each relation is a pair of an interface and its kind, hence first().first for the caption.
  // Exactly one is required, so that a screen reader gets a single label.
  const auto labels = combo->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels.first().first->text(QAccessible::Name), QStringLiteral("Relatório"));
}

}  // namespace

// A later screen in the same process lists the definitions as the files are now: an edited one
// under its new title, a removed one no more, a new one too.
TEST_F(BaseScreenTest, ALaterScreenListsTheReportFilesAsTheyAreNow) {
  QTemporaryDir reports;
  const QString folder = reports.filePath(QStringLiteral("MAV714"));
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString source = TestPaths::sourceDir() + QStringLiteral("/reports/MAV714/");
  for (const char* name : {"consumo-por-op.rpt", "consumo-perda.rpt"})
    ASSERT_TRUE(QFile::copy(source + QLatin1StringView(name), folder + u'/' + QLatin1StringView(name)));
  HostSettings::settings().setValue(QStringLiteral("Reports/Folder"), reports.path());
  // Each call destroys the open form and creates another, so screen_ points to a new object
  // afterwards. The titles are copied out as strings and stay valid after their form is gone.
  auto titles = [&] {
    Application().destroyForms();
    Application().CreateForm(screen_);
    QStringList t;
    for (int i = 0; i < screen_->cbbReportNames->count(); ++i) t << screen_->cbbReportNames->itemText(i);
    return t;
  };
  const QStringList first = titles();
  ASSERT_EQ(first.size(), 2);
  // Opening again over untouched files must give the same titles in the same order.
  EXPECT_EQ(titles(), first);

  QFile edited(folder + QStringLiteral("/consumo-por-op.rpt"));
  ASSERT_TRUE(edited.open(QIODevice::ReadOnly));
  QByteArray text = edited.readAll();
  edited.close();
  // replace() leaves the text alone when the old title is not in it; the check for the new title
  // below would then fail.
  text.replace("Title = Consumo de Matéria Prima por Ordem de Produção", "Title = Consumo por OP (revisto)");
  ASSERT_TRUE(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
  edited.write(text);
  edited.close();
  ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/consumo-perda.rpt")));
  ASSERT_TRUE(QFile::copy(source + QStringLiteral("curva-abc-consumo.rpt"), folder + QStringLiteral("/curva-abc-consumo.rpt")));
  const QStringList now = titles();
  EXPECT_TRUE(now.contains(QStringLiteral("Consumo por OP (revisto)"))) << now.join(u',').toStdString();
  EXPECT_FALSE(now.contains(QStringLiteral("Consumo x Perda na Produção"))) << now.join(u',').toStdString();
  EXPECT_TRUE(now.contains(QStringLiteral("Curva ABC de Consumo na Produção"))) << now.join(u',').toStdString();
  // One of two files was removed and one added, 2 - 1 + 1 = 2, so the edited report cannot be
  // listed under its old title as well.
  EXPECT_EQ(now.size(), 2);
}
