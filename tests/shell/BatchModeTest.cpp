// The host application in batch mode, run as a user or a scheduled job runs it: a process with a
// command line, judged by its exit code, its messages and what is on disk afterwards.
#include "AppServerProcess.h"
#include "Database.h"
#include "ReportTestKit.h"
#include "TestDatabases.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// The settings file holds only this variable's name, under Database/PasswordEnv. The password
// itself reaches the client through the environment that run() builds.
constexpr char kPasswordVariable[] = "ERP_BATCH_TEST_DB_PASSWORD";

// One finished run. exitCode is -1 when the process did not exit normally, so a crash can't match
// any code the tests expect. Both streams are decoded as UTF-8, which the accented messages need.
struct Outcome {
  int exitCode;
  QString out;
  QString err;
};

// QDir::Hidden adds dot files to the ordinary ones instead of selecting them, so the leading-dot
// filter does the selecting. The tests use the result to prove that a failed write left no
// temporary file behind.
QStringList hiddenFilesIn(const QString& dir) {
  return QDir(dir)
      .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
      .filter(QRegularExpression(QStringLiteral("^\\.")));
}

// The client over a database with the report fixture's company, optionally with a real server.
class BatchClient {
 public:
  // The steps depend on each other: the schema and company are loaded, this process lets go of the
  // database, the optional server starts on it, and only then are the settings written, with the
  // port of the started server.
  BatchClient(TestDatabases::Engine engine, bool withServer) {
    TestDatabases::Content schemaOnly;
    schemaOnly.withDemoData = false;
    database_ = TestDatabases::TestDatabase::create(engine, schemaOnly);
    {
      // The handle and the query die at the closing brace, before the connection is closed by name
      // below. Qt wants no live handle or query on a connection when it is removed.
      QSqlDatabase db = database_->db();
      ReportTestKit::loadCompany(db);
      // The screen's product codes take their mask from the picture table.
      QSqlQuery picture(db);
      EXPECT_TRUE(
          picture.exec(QStringLiteral("INSERT INTO TABPICTURE (TPPICTURE, DSMASCARA, QTNIVEIS) VALUES (0, '9.99.999;1;_', 3)")))
          << picture.lastError().text().toStdString();
    }
    Database::close(database_->connectionName());  // embedded Firebird: one process at a time
    if (withServer) {
      server_ = std::make_unique<AppServerProcess>(database_->profile());
      server_->start();
    }
    const DatabaseProfile& p = database_->profile();
    // QSettings writes its pending values when this local is destroyed, so host.ini is complete by
    // the time the constructor returns and run() can hand its path to another process.
    QSettings ini(settingsPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Reports/Folder"), TestPaths::sourceDir() + QStringLiteral("/reports"));
    ini.setValue(QStringLiteral("Database/Engine"), DatabaseProfile::engineName(p.engine));
    ini.setValue(QStringLiteral("Database/File"), p.file);
    ini.setValue(QStringLiteral("Database/Host"), p.host);
    ini.setValue(QStringLiteral("Database/Port"), p.port);
    ini.setValue(QStringLiteral("Database/Name"), p.name);
    ini.setValue(QStringLiteral("Database/User"), p.user);
    ini.setValue(QStringLiteral("Database/PasswordEnv"), QString::fromLatin1(kPasswordVariable));
    ini.setValue(QStringLiteral("AppServer/Host"), QStringLiteral("127.0.0.1"));
    // Without a server the key is still written, with port 1, so the settings have the same shape
    // in both modes.
    ini.setValue(QStringLiteral("AppServer/Port"), server_ ? server_->port() : 1);
    ini.setValue(QStringLiteral("AppServer/DeadlineMs"), 5000);
    // savePreset() stores its rows under this same user. If the two names differ, the client looks
    // for another user's filter sets and the preset test fails.
    ini.setValue(QStringLiteral("Host/User"), QStringLiteral("agendador"));
  }

  // A filter set saved on the screen by the user the client runs for, as the screen stores it.
  void savePreset(const QString& name, const QString& values) const {
    {
      // The constructor closed the first connection, so this one gets its own name. It too must be
      // closed before the client runs, since embedded Firebird admits one process at a time.
      QSqlDatabase db = database_->openConnection(QStringLiteral("preset"));
      QSqlQuery q(db);
      // Only the name and the values vary. The screen code in the literal has to equal the one
      // run() passes to --open, and the user has to equal Host/User in the settings.
      ASSERT_TRUE(
          q.prepare(QStringLiteral("INSERT INTO FILTROSALVO (CDTELA, CDUSUARIO, NMFILTRO, NRVERSAO, FLPADRAO, DSVALORES) "
                                   "VALUES ('MAV71400', 'agendador', ?, 1, 'N', ?)")));
      q.addBindValue(name);
      q.addBindValue(values);
      ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    }
    Database::close(QStringLiteral("preset"));
  }

  QString settingsPath() const { return dir_.filePath(QStringLiteral("host.ini")); }
  QString out(const QString& name) const { return dir_.filePath(name); }
  QString folder() const { return dir_.path(); }
  QString databaseFile() const { return database_->profile().file; }

  // prefix: a shell command put before the client (ulimit, runuser).
  Outcome run(QStringList arguments, const QString& prefix = {}) const {
    // The settings file, batch mode and the screen are the same for each run, so callers pass only
    // what differs: the report or preset, the filters and the output.
    arguments = QStringList{QStringLiteral("--settings"), settingsPath(), QStringLiteral("--batch"), QStringLiteral("--open"),
                            QStringLiteral("MAV71400")} +
                arguments;
    QProcess p;
    // Starts from the test's own environment and adds the password, so whatever else the client
    // inherits from it stays in place.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kPasswordVariable), database_->profile().password);
    p.setProcessEnvironment(env);
    const QString client = TestPaths::binaryDir() + QStringLiteral("/bin/erp-client");
    if (prefix.isEmpty()) {
      // With no prefix there is no shell between the test and the client: arguments arrive exactly
      // as given and the exit status is the client's own.
      p.start(client, arguments);
    } else {
      QStringList quoted;
      // Each argument is wrapped in single quotes for bash, and a quote inside it closes the
      // string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'. The report titles
      // contain spaces and would otherwise be split into several arguments.
      for (const QString& a : std::as_const(arguments))
        quoted << u'\'' + QString(a).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
      // The prefix goes straight before the client's path. One ending in a semicolon, such as
      // "ulimit -f 8;", runs first and its limit is inherited by the client; one without, such as
      // runuser, takes the client as its own command.
      p.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), prefix + u' ' + client + u' ' + quoted.join(u' ')});
    }
    // The limit is two minutes. This is an EXPECT because the fatal ASSERT macros can't be used in
    // a function that returns a value.
    EXPECT_TRUE(p.waitForFinished(120000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }

 private:
  // Members are destroyed in reverse order, so the server goes first, then the database it has
  // open, and last the folder with the settings and outputs. Keep this order when adding members.
  QTemporaryDir dir_;
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<AppServerProcess> server_;
};

// Puts --set before each assignment: sets({"rbtLista=1", "btnFilial=0002"}) gives the four
// arguments --set, rbtLista=1, --set, btnFilial=0002. An empty list gives no arguments.
QStringList sets(std::initializer_list<const char*> assignments) {
  QStringList args;
  for (const char* a : assignments) args << QStringLiteral("--set") << QString::fromUtf8(a);
  return args;
}

// Titles are passed to --report as they stand, accents included. A title the screen doesn't know
// ends the run with exit code 2.
const QString kPerda = QStringLiteral("Consumo x Perda na Produção");
const QString kPorFilial = QStringLiteral("Consumo de Matéria Prima por Filial");

// Everything from the column captions on: the rows and totals, which the golden files of the
// report runner fix.
QString body(const QString& csv) {
  // The cut is made after the line break that ends the "Emitido em" line, so "Emitido em
  // 18/12/2026 14:05\r\nA;B" leaves "A;B". This drops the time of issue, which changes with each
  // run. Text without that line comes back whole.
  const qsizetype emitted = csv.indexOf(QStringLiteral("Emitido em"));
  return emitted < 0 ? csv : csv.mid(csv.indexOf(u'\n', emitted) + 1);
}

// The golden file goes through the same cut as the fresh output, so differences in the heading
// don't count and the two bodies can be compared as plain strings.
QString goldenBody(const char* name) {
  return body(
      ReportTestKit::readText(TestPaths::sourceDir() + QStringLiteral("/tests/report/golden/") + QString::fromUtf8(name)));
}

// One golden case. The golden name serves twice: it finds the expected file in the source tree and
// names the output in the client's folder.
struct BatchGolden {
  const char* golden;
  QString title;
  QStringList settings;
  const char* filters;  // the heading's filter lines, as the screen's values give them
};

// The runner's golden cases driven through the screen: the same rows on every engine.
class BatchGoldens : public ::testing::TestWithParam<TestDatabases::Engine> {};

TEST_P(BatchGoldens, EveryReportThroughTheCommandLineGivesTheGoldenRows) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  const BatchClient client(GetParam(), false);
  // The cases also fix how the heading words the filters. In the consolidated case the branch list
  // 0001,0002,0001 must appear as "0001, 0002", with the repeat dropped, and the dates that were
  // not set must read "Sem restrição". A radio value of 1 goes with an explicit branch list;
  // without one the heading says "Todas".
  const std::vector<BatchGolden> cases = {
      {"consumo-perda.csv", kPerda,
       sets({"depConIni=01/03/2026", "depConFin=31/03/2026", "medProdIni=1.01.001", "medProdFin=1.02.003"}),
       "Filial;Todas\r\nConclusão da OP;01/03/2026 a 31/03/2026\r\nMatéria-prima;1.01.001 a 1.02.003\r\nLote;Sem restrição\r\n"},
      {"consumo-perda-consolidado.csv", QStringLiteral("Consumo x Perda na Produção (Consolidado)"),
       sets({"rbtLista=1", "btnFilial=0001,0002,0001", "medProdIni=1.01.001", "medProdFin=1.02.003"}),
       "Filial;0001, 0002\r\nConclusão da OP;Sem restrição\r\nMatéria-prima;1.01.001 a 1.02.003\r\nLote;Sem restrição\r\n"},
      {"consumo-por-op.csv", QStringLiteral("Consumo de Matéria Prima por Ordem de Produção"),
       sets({"depDtIni=01/03/2026", "depDtFin=31/03/2026", "medProdIni=1.01.001", "medProdFin=1.02.002"}),
       "Filial;Todas\r\nInício da OP;01/03/2026 a 31/03/2026\r\nMatéria-prima;1.01.001 a 1.02.002\r\n"},
      {"consumo-por-filial.csv", kPorFilial,
       sets({"rbtLista=1", "btnFilial=0002", "depDtIni=01/01/2000", "depDtFin=31/12/2099", "medProdIni=1.01.001",
             "medProdFin=1.02.003"}),
       "Filial;0002\r\nInício da OP;01/01/2000 a 31/12/2099\r\nMatéria-prima;1.01.001 a 1.02.003\r\n"},
  };
  for (const BatchGolden& c : cases) {
    SCOPED_TRACE(c.golden);
    const QString path = client.out(QString::fromUtf8(c.golden));
    const Outcome o =
        client.run(QStringList{QStringLiteral("--report"), c.title} + c.settings + QStringList{QStringLiteral("--output"), path});
    // A fatal check, because after a failed run there is no report worth reading. It ends the
    // whole test, so later cases are not tried.
    ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, QStringLiteral("relatório gravado: %1\n").arg(path));
    const QString csv = ReportTestKit::readText(path);
    // The heading is checked apart from the rows because body() removes it from the comparison
    // below.
    EXPECT_TRUE(csv.contains(QString::fromUtf8(c.filters))) << csv.left(400).toStdString();
    EXPECT_EQ(body(csv), goldenBody(c.golden));
  }
}

// The ABC curve as the real server computes it over the fixture company (the runner's own golden
// reads a hand-made answer); its heading states the screen's filters too.
TEST_P(BatchGoldens, TheAbcCurveThroughTheCommandLineGivesTheGoldenRows) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  if (GetParam() == TestDatabases::Engine::Firebird)
    GTEST_SKIP() << "embedded Firebird lets one process at a time open the file, and the client and the server both need it";
  const BatchClient client(GetParam(), true);
  const QString path = client.out(QStringLiteral("abc.csv"));
  const Outcome o = client.run(QStringList{QStringLiteral("--report"), QStringLiteral("Curva ABC de Consumo na Produção")} +
                               sets({"depDtIni=01/03/2026", "depDtFin=31/03/2026", "depConIni=01/03/2026", "depConFin=30/04/2026",
                                     "medProdIni=1.01.001", "medProdFin=1.02.003"}) +
                               QStringList{QStringLiteral("--output"), path});
  ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
  // The full text is kept here, since this golden covers the heading as well as the rows. Before
  // that comparison the date and time after "Emitido em" are replaced by the fixed moment stored
  // in the golden file; otherwise no two runs would match.
  const QString csv = ReportTestKit::readText(path);
  EXPECT_TRUE(
      csv.contains(QStringLiteral("Filial;Todas\r\nInício da OP;01/03/2026 a 31/03/2026\r\n"
                                  "Conclusão da OP;01/03/2026 a 30/04/2026\r\nMatéria-prima;1.01.001 a 1.02.003\r\n")))
      << csv.toStdString();
  // The moment of issue is the run's own.
  ReportTestKit::expectGolden(QStringLiteral("curva-abc-servidor.csv"),
                              QString(csv).replace(QRegularExpression(QStringLiteral("Emitido em [0-9/: ]+\r\n")),
                                                   QStringLiteral("Emitido em 18/12/2026 14:05\r\n")));
}

// A filter set saved on the screen drives a scheduled run: its report and filters, the branch list
// of its dialog included, give the golden rows; --set still has the last word.
TEST_P(BatchGoldens, APresetSavedOnTheScreenGivesItsReportAndFilters) {
  ERP_SKIP_UNLESS_ENGINE(GetParam());
  const BatchClient client(GetParam(), false);
  // The stored values are a JSON array of pairs, component name first. The branch list stands
  // under stListaFil, while --set reaches it through btnFilial. The end date, 30/06/2099, differs
  // on purpose from the one given on the command line below.
  client.savePreset(QStringLiteral("Filial 2"),
                    QStringLiteral("[[\"cbbReportNames\",\"%1\"],[\"rbtLista\",\"1\"],[\"stListaFil\",\"0002\"],"
                                   "[\"depDtIni\",\"01/01/2000\"],[\"depDtFin\",\"30/06/2099\"],"
                                   "[\"medProdIni\",\"1.01.001\"],[\"medProdFin\",\"1.02.003\"]]")
                        .arg(kPorFilial));
  const QString path = client.out(QStringLiteral("preset.csv"));
  // No --report is given, so the title has to come from the preset. The --set date must replace
  // the saved one, and the heading check below proves it by expecting 31/12/2099, not 30/06/2099.
  const Outcome o = client.run(QStringList{QStringLiteral("--preset"), QStringLiteral("Filial 2")} +
                               sets({"depDtFin=31/12/2099"}) + QStringList{QStringLiteral("--output"), path});
  ASSERT_EQ(o.exitCode, 0) << o.err.toStdString();
  const QString csv = ReportTestKit::readText(path);
  EXPECT_TRUE(csv.contains(QStringLiteral("Filial;0002\r\nInício da OP;01/01/2000 a 31/12/2099\r\n")))
      << csv.left(400).toStdString();
  EXPECT_EQ(body(csv), goldenBody("consumo-por-filial.csv"));

  // A name with no saved set is an error and not a run with empty filters. The output path already
  // holds the earlier report, so only the exit code and the message are checked.
  const Outcome missing = client.run({QStringLiteral("--preset"), QStringLiteral("Mensal"), QStringLiteral("--output"), path});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains(QStringLiteral("Não há filtro salvo com o nome \"Mensal\" nesta tela.")))
      << missing.err.toStdString();
}

// The engine's label becomes the end of the test name, so it may hold only letters, digits and
// underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(Engines, BatchGoldens, ::testing::ValuesIn(TestDatabases::allEngines()),
                         [](const auto& info) { return TestDatabases::engineLabel(info.param).toStdString(); });

// These tests share one SQLite client and its server, started once for the suite. They also share
// its folder, so each test needs output names of its own, and a hidden file left by one test would
// fail the check for leftovers in another.
class BatchMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { client_ = new BatchClient(TestDatabases::Engine::SQLite, true); }
  static void TearDownTestSuite() {
    delete client_;
    client_ = nullptr;
  }
  // The loss report is refused without a first product, as the last case in this file shows, so
  // loss() adds this range to each of its runs.
  static QStringList lossRange() { return sets({"medProdIni=1.01.001", "medProdFin=1.02.003"}); }
  static Outcome loss(const QStringList& settings, const QString& output) {
    return client_->run(QStringList{QStringLiteral("--report"), kPerda} + lossRange() + settings +
                        QStringList{QStringLiteral("--output"), output});
  }

  static BatchClient* client_;
};
BatchClient* BatchMode::client_ = nullptr;

TEST_F(BatchMode, ASearchAnswerIsChosenOrCheckedAsThePersonsChoiceWouldBe) {
  // A lot the search offers: the golden rows of that lot.
  const QString lot = client_->out(QStringLiteral("lote.csv"));
  // The lot is given as text and has to be one that the search offers for the two chosen branches.
  // Both the heading and the rows are checked, so a lot that was accepted but not applied would
  // show up.
  const Outcome chosen = loss(sets({"rbtLista=1", "btnFilial=0001,0003", "btpNrLoteEstq=LT-0101"}), lot);
  ASSERT_EQ(chosen.exitCode, 0) << chosen.err.toStdString();
  EXPECT_TRUE(ReportTestKit::readText(lot).contains(QStringLiteral("Filial;0001, 0003\r\n")));
  EXPECT_EQ(body(ReportTestKit::readText(lot)), goldenBody("consumo-perda-lote.csv"));

  struct Refusal {
    QStringList settings;
    int exitCode;
    QString message;
  };
  // The codes tell two kinds of refusal apart. A value the screen looks up and doesn't find gives
  // 1; setting a component that is disabled for the chosen report gives 2, although depDtIni is
  // valid for other reports.
  const std::vector<Refusal> refusals = {
      {sets({"btpNrLoteEstq=L231-000061"}), 1, QStringLiteral("Lote não cadastrado para a Filial informada.")},
      {sets({"rbtLista=1", "btnFilial=9999"}), 1, QStringLiteral("Filial não cadastrada: 9999.")},
      {sets({"btnProdIni=9.99.999"}), 1, QStringLiteral("Produto não cadastrado.")},
      {sets({"depDtIni=01/01/2026"}), 2, QStringLiteral("o componente 'depDtIni' está desabilitado para este relatório")},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.settings.join(u' ').toStdString());
    // One path serves all the refusals because none of them may create it. A file left by one case
    // would also fail the existence check of the next.
    const QString path = client_->out(QStringLiteral("recusado.csv"));
    const Outcome o = loss(r.settings, path);
    EXPECT_EQ(o.exitCode, r.exitCode) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(r.message)) << o.err.toStdString();
    EXPECT_FALSE(o.out.contains(QStringLiteral("gravado")));
    EXPECT_FALSE(QFile::exists(path));
  }
}

TEST_F(BatchMode, NoRowsLeavesNoFileAndSaysWhichFilters) {
  const QString path = client_->out(QStringLiteral("vazio.csv"));
  {
    // An older report is planted so that the test can see it removed. If it stayed, a scheduled
    // job could take the previous filters' rows for the new result. The inner scope closes the
    // file before the client starts.
    QFile older(path);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("the previous filters' report");
  }
  const Outcome o =
      client_->run({QStringLiteral("--report"), kPorFilial, QStringLiteral("--set"), QStringLiteral("depDtIni=01/01/2099"),
                    QStringLiteral("--set"), QStringLiteral("depDtFin=31/12/2099"), QStringLiteral("--set"),
                    QStringLiteral("medProdIni=1.01.001"), QStringLiteral("--set"), QStringLiteral("medProdFin=1.02.003"),
                    QStringLiteral("--output"), path});
  EXPECT_EQ(o.exitCode, 3) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains(QStringLiteral("Nenhum registro encontrado para os filtros:\nFilial: Todas\n"
                                            "Início da OP: 01/01/2099 a 31/12/2099\nMatéria-prima: 1.01.001 a 1.02.003\n"
                                            "O arquivo anterior \"%1\" foi removido.")
                                 .arg(path)))
      << o.err.toStdString();
  // The explanation belongs on standard error alone; standard output stays empty because nothing
  // was written.
  EXPECT_TRUE(o.out.isEmpty());
  EXPECT_FALSE(QFile::exists(path));
}

// Output paths the file system refuses: exit 4, the reason in Portuguese, the old file kept and
// no temporary left.
TEST_F(BatchMode, OutputThatCannotBeWrittenSaysWhyAndKeepsTheOldFile) {
  const QString folder = client_->folder();
  const QString directory = client_->out(QStringLiteral("pasta.csv"));
  // Each of the three destinations fails for a different reason: a folder stands at the path, a
  // symbolic link points into a folder that doesn't exist, and a name has 252 + 4 = 256 characters
  // where Linux file systems commonly allow 255 bytes.
  ASSERT_TRUE(QDir().mkpath(directory));
  const QString dangling = client_->out(QStringLiteral("quebrado.csv"));
  ASSERT_TRUE(QFile::link(client_->out(QStringLiteral("nada/x.csv")), dangling));
  const QString longName = client_->out(QString(252, u'n') + QStringLiteral(".csv"));
  struct Row {
    QString output;
    QString message;
  };
  for (const Row& r : {Row{directory, QStringLiteral("O destino \"%1\" é uma pasta.").arg(directory)},
                       Row{dangling, QStringLiteral("que não existe.")}, Row{longName, QStringLiteral("é longo demais.")}}) {
    SCOPED_TRACE(r.output.toStdString());
    const Outcome o = loss({}, r.output);
    EXPECT_EQ(o.exitCode, 4) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains(r.message)) << o.err.toStdString();
    EXPECT_FALSE(o.out.contains(QStringLiteral("gravado")));
  }
  // Asks about the link itself. QFile::exists follows links and would say false here whether the
  // link had survived or not.
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());

  // The longest name a folder takes is written.
  const QString longest = client_->out(QString(251, u'n') + QStringLiteral(".csv"));
  // This name has 251 + 4 = 255 characters, exactly the limit. A temporary file named by adding
  // characters to the target's name would not fit, so the run also proves that writing doesn't
  // depend on that.
  EXPECT_EQ(loss({}, longest).exitCode, 0);
  EXPECT_TRUE(QFile::exists(longest));

  // A file-size limit: no SIGXFSZ, the message, the old file as it was.
  const QString limited = client_->out(QStringLiteral("limite.pdf"));
  {
    QFile older(limited);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("old");
  }
  // In bash the unit of ulimit -f is 1024 bytes, so the client may write files of at most 8 KiB,
  // less than this PDF needs. By default the signal for passing the limit kills the process, which
  // would not give exit code 4.
  const Outcome tooLarge = client_->run(
      QStringList{QStringLiteral("--report"), kPerda} + lossRange() + QStringList{QStringLiteral("--output"), limited},
      QStringLiteral("ulimit -f 8;"));
  EXPECT_EQ(tooLarge.exitCode, 4) << tooLarge.err.toStdString();
  EXPECT_TRUE(tooLarge.err.contains(QStringLiteral("passou do tamanho máximo permitido."))) << tooLarge.err.toStdString();
  EXPECT_EQ(ReportTestKit::readText(limited), QStringLiteral("old"));
  // The folder is looked at once, after all the runs above, so this covers the refused
  // destinations and the successful long name too.
  EXPECT_TRUE(hiddenFilesIn(folder).isEmpty()) << hiddenFilesIn(folder).join(u' ').toStdString();
}

// A full file system: a small tmpfs, which only root may mount.
TEST_F(BatchMode, AFullDiskSaysSoAndKeepsTheOldFile) {
  QTemporaryDir mountPoint;
  // The unmount guard below keeps a pointer into this array, so the array has to outlive it.
  const QByteArray where = QFile::encodeName(mountPoint.path());
  if (::mount("tmpfs", where.constData(), "tmpfs", 0, "size=24k") != 0)
    GTEST_SKIP() << "mounting a small tmpfs needs root: " << std::strerror(errno);
  // A unique_ptr used as a scope guard: its deleter unmounts on each way out, a failed ASSERT
  // included. Being declared after mountPoint, it runs first, so the directory is no longer a
  // mount when QTemporaryDir removes it.
  const std::unique_ptr<const char, void (*)(const char*)> unmount(where.constData(), [](const char* at) { ::umount(at); });
  const QString path = mountPoint.filePath(QStringLiteral("cheio.pdf"));
  {
    // The old file is written after the mount so that it lies on the small file system, where the
    // client has to keep it while running out of room.
    QFile older(path);
    ASSERT_TRUE(older.open(QIODevice::WriteOnly));
    older.write("old");
  }
  const Outcome o = loss({}, path);
  EXPECT_EQ(o.exitCode, 4) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains(QStringLiteral("Não há espaço livre no disco para gravar \"%1\".").arg(path)))
      << o.err.toStdString();
  EXPECT_EQ(ReportTestKit::readText(path), QStringLiteral("old"));
  EXPECT_TRUE(hiddenFilesIn(mountPoint.path()).isEmpty());
}

// Adds permission bits without taking any away. The mask 07777 drops the file type from st_mode
// but keeps the special bits: 0100600 with read for others becomes 0604, and a sticky 01700 folder
// with read and search becomes 01705. A path that can't be read by stat is left alone.
void grantOthers(const QString& path, mode_t bits) {
  struct stat st {};
  const QByteArray name = QFile::encodeName(path);
  if (::stat(name.constData(), &st) == 0) ::chmod(name.constData(), (st.st_mode & 07777) | bits);
}

// A folder the user may not write to. Root writes anywhere, so as root the run goes as nobody.
TEST_F(BatchMode, AReadOnlyFolderSaysSo) {
  QTemporaryDir base(QStringLiteral("/tmp/erp-batch-XXXXXX"));
  const QString folder = base.filePath(QStringLiteral("somente-leitura"));
  ASSERT_TRUE(QDir().mkpath(folder));
  // QTemporaryDir creates its folder for the owner alone. Without 0755 another user could not even
  // reach the inner folder, and the test would not be about the missing write permission there.
  ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
  QString prefix;
  if (::geteuid() == 0) {
    // nobody reads the settings, the database and the build.
    // Only the test's own files and their temporary folders; the mode bits are added with chmod,
    // which keeps the rest (a sticky bit above all).
    for (const QString& file : {client_->settingsPath(), client_->databaseFile()}) {
      // The file needs read permission and its folder needs search permission as well, or the path
      // can't be opened. Only the immediate folder is changed, not those above it.
      grantOthers(file, S_IROTH);
      grantOthers(QFileInfo(file).absolutePath(), S_IROTH | S_IXOTH);
    }
    // The closing -- ends runuser's own options, so the --settings that follows goes to the
    // client.
    prefix = QStringLiteral("runuser -u nobody --");
  }
  const QString path = folder + QStringLiteral("/r.csv");
  const Outcome o = client_->run(
      QStringList{QStringLiteral("--report"), kPerda} + lossRange() + QStringList{QStringLiteral("--output"), path}, prefix);
  // A run as nobody may fail at the database before it ever gets to the output folder. That says
  // nothing about the folder, so the test is skipped; exit code 4 is always judged.
  if (o.exitCode != 4 && o.err.contains(QStringLiteral("banco de dados")))
    GTEST_SKIP() << "nobody cannot open the test database here: " << o.err.toStdString();
  EXPECT_EQ(o.exitCode, 4) << o.err.toStdString();
  EXPECT_TRUE(o.err.contains(QStringLiteral("Sem permissão para gravar \"%1\".").arg(path))) << o.err.toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(BatchMode, HelpListsTheExitCodes) {
  QProcess p;
  // Started directly and not through run(), so help has to work without settings, a screen or the
  // password variable.
  p.start(TestPaths::binaryDir() + QStringLiteral("/bin/erp-client"), {QStringLiteral("--help")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString help = QString::fromUtf8(p.readAllStandardOutput());
  for (const char* line : {"  0  the report was written", "  1  the screen refused", "  2  bad command line",
                           "  3  no rows for these filters", "  4  the output could not be written"})
    EXPECT_TRUE(help.contains(QString::fromUtf8(line))) << line;
}

TEST_F(BatchMode, BadCommandLinesAreExitTwo) {
  // The range is valid here, so the only thing wrong is the .doc extension.
  EXPECT_EQ(loss({}, client_->out(QStringLiteral("perda.doc"))).exitCode, 2);
  const Outcome unknownReport = client_->run({QStringLiteral("--report"), QStringLiteral("Não existe"),
                                              QStringLiteral("--output"), client_->out(QStringLiteral("a.pdf"))});
  EXPECT_EQ(unknownReport.exitCode, 2);
  EXPECT_TRUE(unknownReport.err.contains(QStringLiteral("Não existe")));
  // Calls run() because loss() would add the product range. The command line is well formed and
  // the screen is what refuses the missing product, hence 1 and not 2.
  const Outcome refused =
      client_->run({QStringLiteral("--report"), kPerda, QStringLiteral("--output"), client_->out(QStringLiteral("p.csv"))});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("Produto inicial deve ser informado."))) << refused.err.toStdString();
}

}  // namespace
