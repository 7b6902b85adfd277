// The host application in batch mode, run as a user runs it: a process with a command line.
#include "TestDatabases.h"
#include "TestPaths.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
  int exitCode;
  QString out;
  QString err;
};

class BatchMode : public ::testing::Test {
 protected:
  void SetUp() override {
    database_ = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
    QSettings ini(dir_.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Reports/Folder"), TestPaths::sourceDir() + QStringLiteral("/reports"));
    ini.setValue(QStringLiteral("Database/Engine"), QStringLiteral("sqlite"));
    ini.setValue(QStringLiteral("Database/File"), database_->profile().file);
    ini.setValue(QStringLiteral("AppServer/Port"), 1);
    ini.setValue(QStringLiteral("AppServer/DeadlineMs"), 500);
  }

  Outcome run(QStringList arguments) {
    QProcess p;
    arguments.prepend(dir_.filePath(QStringLiteral("host.ini")));
    arguments.prepend(QStringLiteral("--settings"));
    arguments << QStringLiteral("--batch") << QStringLiteral("--open") << QStringLiteral("MAV71400");
    p.start(TestPaths::binaryDir() + QStringLiteral("/bin/erp-client"), arguments);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
  }
  QString out(const char* name) { return dir_.filePath(QString::fromLatin1(name)); }

  QTemporaryDir dir_;
  std::unique_ptr<TestDatabases::TestDatabase> database_;
};

TEST_F(BatchMode, WritesTheReportOrSaysWhyNotInItsExitCode) {
  const QString perda = QStringLiteral("Consumo x Perda na Produção");
  const Outcome refused = run({QStringLiteral("--report"), perda, QStringLiteral("--output"), out("perda.csv")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.contains(QStringLiteral("Produto inicial deve ser informado."))) << refused.err.toStdString();
  EXPECT_FALSE(QFile::exists(out("perda.csv")));

  QSqlQuery range(database_->db());
  ASSERT_TRUE(range.exec(QStringLiteral("SELECT MIN(CDARVPROD), MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '3'")) && range.next());
  const Outcome written = run({QStringLiteral("--report"), perda, QStringLiteral("--set"), QStringLiteral("medProdIni=") + range.value(0).toString(),
                               QStringLiteral("--set"), QStringLiteral("medProdFin=") + range.value(1).toString(),
                               QStringLiteral("--output"), out("perda.csv")});
  EXPECT_EQ(written.exitCode, 0) << written.err.toStdString();
  EXPECT_TRUE(QFile::exists(out("perda.csv")));

  const Outcome disabled = run({QStringLiteral("--report"), perda, QStringLiteral("--set"), QStringLiteral("depDtIni=01/01/2026"),
                            QStringLiteral("--output"), out("x.csv")});
  EXPECT_EQ(disabled.exitCode, 2);
  EXPECT_TRUE(disabled.err.contains(QStringLiteral("depDtIni"))) << disabled.err.toStdString();

  const Outcome badOutput = run({QStringLiteral("--report"), perda, QStringLiteral("--output"), out("perda.doc")});
  EXPECT_EQ(badOutput.exitCode, 2);
  const Outcome unknownReport = run({QStringLiteral("--report"), QStringLiteral("Não existe"), QStringLiteral("--output"), out("a.pdf")});
  EXPECT_EQ(unknownReport.exitCode, 2);
  EXPECT_TRUE(unknownReport.err.contains(QStringLiteral("Não existe")));
}

}  // namespace
