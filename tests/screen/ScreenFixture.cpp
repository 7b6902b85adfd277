/*
 * Gives each test a newly opened screen over its own database and takes both down afterwards. The
 * form, the branch list, the data module and the host settings are global, so SetUp builds them in
 * a fixed order, from settings to database to prompts to form, and TearDown puts them back for the
 * next test. In between, tests choose a report with selectReport and run checks through failureOf,
 * which reads its messages from the scripted prompts.
 */
#include "ScreenFixture.h"

#include <QSqlError>

void ScreenFixture::SetUp() {
  // The path is moved into the temporary folder first, so the values below are written there.
  HostSettings::setPath(dir_.filePath(QStringLiteral("host.ini")));
  auto& settings = HostSettings::settings();
  settings.setValue(QStringLiteral("Reports/Folder"), TestPaths::sourceDir() + QStringLiteral("/reports"));
  settings.setValue(QStringLiteral("AppServer/Port"), 1);
  settings.setValue(QStringLiteral("AppServer/DeadlineMs"), 300);
  database_ = TestDatabases::TestDatabase::create(engine());
  fillCompany(database_->db());
  dtmDBGeral().setProfile(database_->profile());

  // The prompts are in place before the module starts, and are cleared once the form exists, so a
  // test begins without messages from the opening.
  prompts_ = std::make_unique<ScopedScriptedPrompts>();
  Cli_mav71400::initialization();
  stListaFil.clear();
  CriaProdGeral();
  ASSERT_NE(frmProducaoGeral, nullptr);
  (*prompts_)->clear();
}

void ScreenFixture::fillCompany(const QSqlDatabase& db) {
  for (const char* table : {"CONSUMOOP", "LOTEESTQ", "ORDEMPROD", "PRODUTO", "FILIAL", "TABPICTURE"})
    execOn(db, QStringLiteral("DELETE FROM %1").arg(QString::fromLatin1(table)));
  execOn(db, QStringLiteral("INSERT INTO TABPICTURE (TPPICTURE, DSMASCARA, QTNIVEIS) VALUES (0, '9.99.999;1;_', 3)"));
  for (const char* row :
       {"'1', '1', 'Matérias-primas', '1'", "'101', '1.01', 'Aços', '2'", "'101001', '1.01.001', 'Chapa de aço', '3'",
        "'101002', '1.01.002', 'Barra de aço', '3'", "'201001', '2.01.001', 'Parafuso sextavado', '3'"})
    execOn(db, QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO) VALUES (%1)")
                   .arg(QString::fromUtf8(row)));
  // The branches go in out of order, so a list sorted by code cannot be owed to the order of
  // insertion.
  for (const char* row : {"'0003', 'Filial Recife'", "'0001', 'Matriz São Paulo'", "'0002', 'Filial Curitiba'"})
    execOn(db, QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (%1)").arg(QString::fromUtf8(row)));
}

void ScreenFixture::TearDown() {
  // The forms go first, while the data module and the prompts still exist. The database object is
  // a member and is destroyed only after TearDown, when the connection to it is closed.
  Application().destroyForms();
  frmProducaoGeral = nullptr;
  boIdCriado = false;
  dtmDBGeral().close();
  prompts_.reset();
  HostSettings::setPath(QString());
}

QString ScreenFixture::failureOf(const std::function<void()>& check) {
  (*prompts_)->clear();
  // Only EAbort is turned into a message; any other exception, such as ENetError, passes through
  // to the test.
  try {
    check();
  } catch (const EAbort&) {
    return (*prompts_)->lastError();
  }
  return QString();
}

void ScreenFixture::selectReport(const QString& title) {
  const int index = screen().cbbReportNames->findText(title);
  ASSERT_GE(index, 0) << title.toStdString();
  screen().cbbReportNames->setCurrentIndex(index);
  // grab() paints the combo into a pixmap, so its drawing code runs without a visible window.
  screen().cbbReportNames->grab();  // the configuration follows the combo's drawing
}

void ScreenFixture::exec(const QString& sql) { execOn(database_->db(), sql); }

void ScreenFixture::execOn(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  // A failed ASSERT leaves only this function; the caller carries on unless it looks at
  // HasFatalFailure().
  ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString() << " in " << sql.toStdString();
}
