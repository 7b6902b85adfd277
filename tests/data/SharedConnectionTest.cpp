/*
 * Opens the program's shared connection from a settings file and checks what it reports when that
 * fails and whether a later attempt succeeds. Each test writes a [Database] section into a
 * temporary ini file, has HostSettings read it again, and then opens the connection through a
 * query or with tryOpen(). The connection and the settings path outlive a test, so the fixture
 * closes the one and resets the other afterwards.
 */
#include "EDatabaseError.h"
#include "HostSettings.h"
#include "ScreenQueries.h"
#include "TdtmDBGeral.h"
#include "TestDatabases.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class SharedConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    settingsPath_ = dir_.filePath(QStringLiteral("host.ini"));
    HostSettings::setPath(settingsPath_);
  }
  void TearDown() override {
    // Closed while dir_ still exists, since the database file may lie in that directory.
    dtmDBGeral().close();
    HostSettings::setPath(QString());
  }
  void writeDatabaseSettings(const QMap<QString, QVariant>& values) {
    QSettings s(settingsPath_, QSettings::IniFormat);
    // Drops the whole group first, so that no key of an earlier call survives beside the new ones.
    s.remove(QStringLiteral("Database"));
    for (auto it = values.begin(); it != values.end(); ++it) s.setValue(QStringLiteral("Database/") + it.key(), it.value());
    // Writes the values to the file now; the reread below would otherwise miss them.
    s.sync();
    HostSettings::setPath(settingsPath_);  // reread
  }

  QTemporaryDir dir_;
  QString settingsPath_;
};

TEST_F(SharedConnection, MissingDatabaseIsReportedByNameAndARetrySucceedsOnceItExists) {
  auto fixture = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
  const QString file = dir_.filePath(QStringLiteral("empresa.sqlite"));
  writeDatabaseSettings({{QStringLiteral("Engine"), QStringLiteral("sqlite")}, {QStringLiteral("File"), file}});

  // With an empty connection name the query uses the shared connection, which is why its failure
  // shows in dtmDBGeral().
  auto q = ScreenQueries::qryFilial(QString());
  q->ParamByName(QStringLiteral("P_CDFILIAL")).setAsString(QString());
  q->ParamByName(QStringLiteral("P_TCDFILIAL")).setAsString(QStringLiteral("T"));
  try {
    q->Open();
    FAIL() << "the database file does not exist yet";
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.userText(), QStringLiteral("Não foi possível abrir o banco de dados SQLite %1: o arquivo não existe. "
                                           "Corrija a configuração [Database] File.")
                                .arg(file));
  }
  EXPECT_FALSE(dtmDBGeral().isOpen());

  // QFile::copy refuses to overwrite, so this also shows that the failed attempt left no empty
  // file behind. The same query object is then opened again with unchanged settings.
  ASSERT_TRUE(QFile::copy(fixture->profile().file, file));
  q->Open();
  EXPECT_EQ(q->Query().FieldByName(QStringLiteral("CDFILIAL")).AsString(), u"0001");
  EXPECT_TRUE(dtmDBGeral().lastError().isEmpty());
}

TEST_F(SharedConnection, PasswordIsNeverInTheMessage) {
  ERP_SKIP_UNLESS_ENGINE(DatabaseProfile::Engine::PostgreSQL);
  auto fixture = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::PostgreSQL, {.withDemoData = false});
  const DatabaseProfile& p = fixture->profile();
  // The settings hold only the name of this variable; the password itself comes from the
  // environment.
  qputenv("ERP_TEST_WRONG_PASSWORD", "errada-31337");
  writeDatabaseSettings({{QStringLiteral("Engine"), QStringLiteral("postgresql")},
                         {QStringLiteral("Host"), p.host},
                         {QStringLiteral("Port"), p.port},
                         {QStringLiteral("Name"), p.name},
                         {QStringLiteral("User"), p.user},
                         {QStringLiteral("PasswordEnv"), QStringLiteral("ERP_TEST_WRONG_PASSWORD")}});
  EXPECT_FALSE(dtmDBGeral().tryOpen());
  EXPECT_TRUE(dtmDBGeral().lastError().startsWith(QStringLiteral("Não foi possível abrir o banco de dados PostgreSQL ")));
  EXPECT_NE(dtmDBGeral().lastError().indexOf(p.name), -1);
  EXPECT_EQ(dtmDBGeral().lastError().indexOf(QStringLiteral("errada-31337")), -1);

  // Only the variable changes, not the settings, so the password has to be read afresh when the
  // connection is tried again.
  qputenv("ERP_TEST_WRONG_PASSWORD", p.password.toUtf8());
  EXPECT_TRUE(dtmDBGeral().tryOpen()) << dtmDBGeral().lastError().toStdString();
  qunsetenv("ERP_TEST_WRONG_PASSWORD");
}

}  // namespace
