/*
 * Loads the MAV71400 module through the host shell and checks the life of its one screen: created
 * by the first IniProc, shown again by later ones, kept over a close, and made anew after the host
 * destroys it or a creation fails. SetUp points the host settings at a temporary file and an
 * SQLite database before it builds the shell. The tests look inside the module by asking for its
 * exported symbols by name. The last tests load libraries and registry entries that must fail, and
 * check what the user is told.
 */
#include "HostSettings.h"
#include "HostShell.h"
#include "ModuleLibrary.h"
#include "ScriptedPrompts.h"
#include "THostApplication.h"
#include "TdtmDBGeral.h"
#include "TestDatabases.h"
#include "TestPaths.h"
#include "TfrmDadosGerRel.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The real module library, loaded through the host's registry as the shell loads it.
class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    settingsPath_ = dir_.filePath(QStringLiteral("host.ini"));
    // Comes before any setValue, so that the values below go to this test's file.
    HostSettings::setPath(settingsPath_);
    setReportsFolder(TestPaths::sourceDir() + QStringLiteral("/reports"));
    database_ = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
    HostSettings::settings().setValue(QStringLiteral("Database/Engine"), QStringLiteral("sqlite"));
    HostSettings::settings().setValue(QStringLiteral("Database/File"), database_->profile().file);
    // No application server here: the screen opens all the same and its link stays closed.
    HostSettings::settings().setValue(QStringLiteral("AppServer/Port"), 1);
    HostSettings::settings().setValue(QStringLiteral("AppServer/DeadlineMs"), 500);
    shell_ = std::make_unique<HostShell>(ModuleCatalog::read(TestPaths::modulesDir() + QStringLiteral("/modules.ini")));
    ASSERT_TRUE(shell_->registry().problems.isEmpty()) << qPrintable(shell_->registry().problems.join(u'\n'));
  }
  void TearDown() override {
    // The shell goes first, while the database is still open and the settings still point at this
    // test's file.
    shell_.reset();
    dtmDBGeral().close();
    HostSettings::setPath(QString());
  }

  void setReportsFolder(const QString& folder) { HostSettings::settings().setValue(QStringLiteral("Reports/Folder"), folder); }
  void open() { shell_->openScreen(QStringLiteral("MAV71400")); }
  // Needs an open() before it: loaded gives null until the module has been loaded, and the result
  // is dereferenced.
  ModuleLibrary& module() { return *shell_->loaded(QStringLiteral("MAV71400")); }
  // Gives a reference into the module's own memory, so a test can change the variable as well as
  // read it. The address comes as a bare void*, so T must be exactly the type the module declares.
  template <typename T>
  T& global(const char* name) {
    void* address = module().variable(name);
    EXPECT_NE(address, nullptr) << name;
    return *static_cast<T*>(address);
  }
  // The exported variable is itself a pointer, hence the pointer type as T; null means that no
  // screen exists now.
  TfrmDadosGerRel* screen() { return global<TfrmDadosGerRel*>("frmProducaoGeral"); }

  // Members are destroyed in reverse order, so the directory is removed after the shell and the
  // database.
  QTemporaryDir dir_;
  QString settingsPath_;
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<HostShell> shell_;
};

TEST_F(ModuleTest, LoadingRunsTheUnitInitializationAndCreatesNoScreen) {
  // SetUp has only read the registry; no library is loaded before the first open.
  ASSERT_EQ(shell_->loaded(QStringLiteral("MAV71400")), nullptr);
  shell_->open(*shell_->registry().byScreenCode(QStringLiteral("MAV71400")));  // load + first IniProc
  shell_->shutdown();

  // Loaded past the shell and without calling IniProc, so the variables show what loading alone
  // sets: boIdCriado is false again although the open above ran IniProc.
  auto library = ModuleLibrary::load(TestPaths::modulesDir() + QStringLiteral("/libmav71400.so"));
  EXPECT_EQ(*static_cast<bool*>(library->variable("boIdCriado")), false);
  EXPECT_EQ(*static_cast<bool*>(library->variable("boObrigDtInic")), true);
  EXPECT_EQ(*static_cast<bool*>(library->variable("boObrigDtConc")), false);
  EXPECT_TRUE(static_cast<QString*>(library->variable("stListaFil"))->isEmpty());
  EXPECT_NE(library->variable("stFilial"), nullptr);
  EXPECT_TRUE(Application().forms().isEmpty());
}

TEST_F(ModuleTest, EveryIniProcShowsTheOneInstanceRestoredFromMinimised) {
  ScopedScriptedPrompts prompts;
  open();
  TfrmDadosGerRel* first = screen();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(global<bool>("boIdCriado"));
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Matéria Prima da Produção"));
  EXPECT_EQ(first->lblCodTela->text(), QStringLiteral("MAV71400"));
  EXPECT_EQ(first->lblCodRel->text(), QStringLiteral("MAV714"));
  EXPECT_EQ(first->size(), QSize(457, 302));

  first->setWindowState(TWindowState::wsMinimized);
  ASSERT_EQ(first->WindowState(), TWindowState::wsMinimized);
  open();
  EXPECT_EQ(screen(), first);
  // A second form would show up here even if the module's variable still pointed at the first.
  EXPECT_EQ(Application().forms().size(), 1);
  EXPECT_EQ(first->WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(Application().cursor(), crDefault);
  EXPECT_TRUE(prompts->errors().isEmpty()) << qPrintable(prompts->errors().join(u'\n'));
}

TEST_F(ModuleTest, ClosingKeepsTheInstanceAndItsValuesForTheNextIniProc) {
  ScopedScriptedPrompts prompts;
  open();
  TfrmDadosGerRel* form = screen();
  // Row 1 is selected next, so two rows are needed; the selection later shows that the values
  // survived the close.
  ASSERT_GE(form->cbbReportNames->count(), 2);
  form->cbbReportNames->setCurrentIndex(1);

  ASSERT_NE(form->subWindow(), nullptr);
  form->subWindow()->close();
  // Closing the subwindow minimises the form instead of destroying it, so it stays in the
  // application's list.
  EXPECT_EQ(form->WindowState(), TWindowState::wsMinimized);
  EXPECT_EQ(Application().forms().size(), 1);

  open();
  EXPECT_EQ(screen(), form);
  EXPECT_EQ(form->WindowState(), TWindowState::wsNormal);
  EXPECT_EQ(form->cbbReportNames->currentIndex(), 1);
}

TEST_F(ModuleTest, FormsTheHostDestroysAreCreatedAgainByTheNextIniProc) {
  ScopedScriptedPrompts prompts;
  open();
  ASSERT_NE(screen(), nullptr);
  Application().destroyForms();
  // The module has to notice the destruction: with its flag or pointer left as they were, the next
  // IniProc would show a deleted form.
  EXPECT_FALSE(global<bool>("boIdCriado"));
  EXPECT_EQ(screen(), nullptr);

  open();
  ASSERT_NE(screen(), nullptr);
  EXPECT_EQ(Application().forms().size(), 1);
  EXPECT_EQ(Application().forms().first(), screen());
}

TEST_F(ModuleTest, AFailedCreationLeavesNoScreenTheDefaultCursorAndIsTriedAgain) {
  ScopedScriptedPrompts prompts;
  QTemporaryDir emptyReports;
  setReportsFolder(emptyReports.path());
  prompts->failOnError = true;  // the "no report definition" message fails while it is shown
  EXPECT_THROW(open(), std::runtime_error);
  EXPECT_FALSE(global<bool>("boIdCriado"));
  // Flag, pointer and form list must all be back to "no screen", so that the second open creates
  // one instead of showing a half-made form.
  EXPECT_EQ(global<TfrmDadosGerRel*>("frmProducaoGeral"), nullptr);
  EXPECT_TRUE(Application().forms().isEmpty());
  EXPECT_EQ(Application().cursor(), crDefault);

  prompts->failOnError = false;
  setReportsFolder(TestPaths::sourceDir() + QStringLiteral("/reports"));
  EXPECT_NO_THROW(open());
  EXPECT_TRUE(global<bool>("boIdCriado"));
  EXPECT_EQ(Application().forms().size(), 1);
}

TEST_F(ModuleTest, ReportComboListsTheLayoutsOfTheReportCode) {
  ScopedScriptedPrompts prompts;
  open();
  QStringList titles;
  for (int i = 0; i < screen()->cbbReportNames->count(); ++i) titles << screen()->cbbReportNames->itemText(i);
  for (const char* expected :
       {"Curva ABC de Consumo na Produção", "Consumo x Perda na Produção", "Consumo x Perda na Produção (Consolidado)"})
    EXPECT_TRUE(titles.contains(QString::fromUtf8(expected))) << expected << " in " << qPrintable(titles.join(u','));

  // No definitions for the code: the screen says which code and which folder.
  shell_->shutdown();
  // After the shutdown the next open creates the screen again and reads the folder anew; without
  // it, open would only show the instance kept.
  QTemporaryDir emptyReports;
  setReportsFolder(emptyReports.path());
  prompts->clear();
  open();
  EXPECT_EQ(screen()->cbbReportNames->count(), 0);
  EXPECT_EQ(prompts->lastError(), QStringLiteral("O arquivo contendo a definição do relatório de código 'MAV714' não foi "
                                                 "encontrado no diretório '%1'.")
                                      .arg(emptyReports.path()));
}

TEST_F(ModuleTest, PackageUnitsActOnFirstInitializationAndLastFinalization) {
  open();
  // The lookup serves functions as well as data, so each address is cast to its function type
  // before the call.
  auto initialize = reinterpret_cast<PackageProc>(module().variable("Initialize"));
  auto finalize = reinterpret_cast<PackageProc>(module().variable("Finalize"));
  auto table = reinterpret_cast<GetPackageInfoTableProc>(module().variable("GetPackageInfoTable"))();
  ASSERT_EQ(table->unitCount, 2);
  EXPECT_STREQ(table->units[0].name, "Cli_mav71400");

  QString& list = global<QString>("stListaFil");
  // Both values differ from the initial ones, true and empty, so a repeated initialization or an
  // early release would be seen.
  global<bool>("boObrigDtInic") = false;
  list = QStringLiteral("0001");
  initialize();  // a second load of the package: the unit state stays
  EXPECT_FALSE(global<bool>("boObrigDtInic"));
  EXPECT_TRUE(global<bool>("boIdCriado"));
  // Loading initialized the units once and the call above a second time, so one finalize still
  // leaves one initialization open.
  finalize();  // not the last one: nothing released
  EXPECT_EQ(list, QStringLiteral("0001"));
}

struct LoadFailure {
  const char* name;
  QString path;
  // Compared with the start of the text only: after a closing ": " comes a reason that the test
  // does not fix.
  QString message;
  // Left empty, it checks nothing, since every text contains the empty one.
  QString named = {};  // a further text the message holds
};

TEST(ModuleLoad, FailuresNameTheFileAndTheSymbol) {
  QTemporaryDir dir;
  const QString notALibrary = dir.filePath(QStringLiteral("libtexto.so"));
  {
    // The block closes the file, so its content is written out before the load.
    QFile f(notALibrary);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("isto não é uma biblioteca\n");
  }
  const QString missing = dir.filePath(QStringLiteral("libnaoexiste.so"));
  const QString noEntry = TestPaths::binaryDir() + QStringLiteral("/lib/libnoentrymodule.so");
  // Refused at load, naming the service, rather than ending the process at the first call.
  const QString laterHost = TestPaths::binaryDir() + QStringLiteral("/lib/liblaterhostmodule.so");
  const LoadFailure cases[] = {
      {"missing file", missing, QStringLiteral("O arquivo do módulo '%1' não foi encontrado.").arg(missing)},
      {"no IniProc", noEntry, QStringLiteral("O módulo '%1' não exporta o símbolo 'IniProc'.").arg(noEntry)},
      {"not a library", notALibrary, QStringLiteral("Não foi possível carregar o módulo '%1': ").arg(notALibrary)},
      {"a service of a later host", laterHost, QStringLiteral("Não foi possível carregar o módulo '%1': ").arg(laterHost),
       QStringLiteral("erpHostServiceOfALaterRelease")},
  };
  for (const auto& c : cases) {
    try {
      // Load and call stand together, so the failure may come from either; an exception of another
      // type fails the test.
      ModuleLibrary::load(c.path)->IniProc();
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const ModuleLoadError& e) {
      EXPECT_TRUE(e.userText().startsWith(c.message)) << c.name << ": " << e.userText().toStdString();
      EXPECT_TRUE(e.userText().contains(c.named)) << c.name << ": " << e.userText().toStdString();
    }
  }
}

TEST(ModuleLoad, ARegistryEntryThatFailsLeavesTheShellUsable) {
  QTemporaryDir dir;
  const QString registryPath = dir.filePath(QStringLiteral("modules.ini"));
  {
    QFile f(registryPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[XYZ01]\nLibrary=libfalta.so\nCaption=Falta\n[SEMLIB]\nCaption=Sem biblioteca\n");
  }
  HostShell shell(ModuleCatalog::read(registryPath));
  // SEMLIB names no library and becomes a problem instead of an entry; XYZ01 is an entry although
  // its file does not exist, which shows only when it is opened.
  EXPECT_EQ(shell.registry().entries.size(), 1);
  EXPECT_EQ(shell.registry().problems.size(), 1);
  EXPECT_THROW(shell.openScreen(QStringLiteral("XYZ01")), ModuleLoadError);
  EXPECT_THROW(shell.openScreen(QStringLiteral("NADA")), std::runtime_error);
  // A failed load leaves nothing registered as loaded.
  EXPECT_EQ(shell.loaded(QStringLiteral("XYZ01")), nullptr);
}

}  // namespace
