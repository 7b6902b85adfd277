// What the completion dates offer after each change of report, on the screen and in batch mode.
#include "ScreenFixture.h"

#include <QProcess>
#include <QSettings>

namespace {

using ReportChange = ScreenFixture;

// Only the direct children count: a widget nested inside one of the group's controls is left out,
// so the checks read the controls placed in the group itself.
QList<QWidget*> grbConcOPChildren(TfrmProducaoGeral& s) {
  return s.grbConcOP->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

// selectReport looks these titles up in the combo by their text and the batch test passes them
// after --report, so they must match the screen letter by letter. The rows below hold references
// to them, which stay valid because the constants outlive the tests.
const QString kAbc = QStringLiteral("Curva ABC de Consumo na Produção");          // configuration A
const QString kPerda = QStringLiteral("Consumo x Perda na Produção");             // configuration B
const QString kOrdinary = QStringLiteral("Consumo de Matéria Prima por Filial");  // configuration C

// A loss report offers the completion dates whichever report came before, and their colour says
// whether they can be typed in.
TEST_F(ReportChange, TheCompletionDatesAreOpenExactlyWhenTheirColourSaysSo) {
  auto& s = screen();
  struct Row {
    const char* change;
    const QString& from;
    const QString& to;
    bool completionEnabled;
    TColor completionColour;
    bool startEnabled;
    TColor startColour;
  } rows[] = {
      {"C to B", kOrdinary, kPerda, true, clWindow, false, clScrollBar},
      {"A to B", kAbc, kPerda, true, clWindow, false, clScrollBar},
      {"B to C", kPerda, kOrdinary, false, clBtnFace, true, clWindow},
      {"B to A", kPerda, kAbc, true, clInfoBk, true, clWindow},
  };
  // The rows share one screen and each selects its own starting report first, so a row does not
  // depend on where the row before it ended, though whatever else that row changed is still there.
  for (const auto& row : rows) {
    selectReport(row.from);
    selectReport(row.to);
    // Enabled state and colour are checked apart because one does not give the other: clWindow and
    // clInfoBk both go with an open date, clBtnFace and clScrollBar with a closed one.
    for (QWidget* control : grbConcOPChildren(s))
      EXPECT_EQ(control->isEnabled(), row.completionEnabled) << row.change << " " << control->objectName().toStdString();
    for (TDateEditPlus* date : {s.depConIni, s.depConFin}) EXPECT_EQ(Colors::color(date), row.completionColour) << row.change;
    for (TDateEditPlus* date : {s.depDtIni, s.depDtFin}) {
      EXPECT_EQ(date->isEnabled(), row.startEnabled) << row.change;
      EXPECT_EQ(Colors::color(date), row.startColour) << row.change;
    }
    if (row.to == kPerda) {
      // Open means usable: a range typed there is checked when the report starts.
      s.depConIni->setText(QStringLiteral("10/03/2026"));
      s.depConFin->setText(QStringLiteral("01/03/2026"));
      // The range runs backwards, from 10 March to 1 March. failureOf returns the message only if
      // the check also aborts, so this line needs both the text and the EAbort.
      EXPECT_EQ(failureOf([&] { s.Vd_Filtro_DtConc(); }), QStringLiteral("Data inicial deve ser menor ou igual a data final."))
          << row.change;
      // The backward range is removed, since the next row works on the same screen.
      s.depConIni->Clear();
      s.depConFin->Clear();
    }
  }
}

// Batch mode takes what the screen takes and refuses what the screen holds closed.
TEST(ReportChangeInBatch, BatchModeRefusesWhatTheScreenRefuses) {
  QTemporaryDir dir;
  // This is a plain TEST without the fixture: the screen runs in a child process, which learns of
  // the database and the report folder only through host.ini.
  auto database = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
  QSettings ini(dir.filePath(QStringLiteral("host.ini")), QSettings::IniFormat);
  ini.setValue(QStringLiteral("Reports/Folder"), TestPaths::sourceDir() + QStringLiteral("/reports"));
  ini.setValue(QStringLiteral("Database/Engine"), QStringLiteral("sqlite"));
  ini.setValue(QStringLiteral("Database/File"), database->profile().file);
  ini.setValue(QStringLiteral("AppServer/Port"), 1);
  ini.setValue(QStringLiteral("AppServer/DeadlineMs"), 500);
  // QSettings may hold writes back for a while; sync puts them on disk before the child process
  // reads the file.
  ini.sync();
  QSqlQuery range(database->db());
  // The test inserts no products and takes the range from what the new database holds. MIN and MAX
  // over no rows still give one row of nulls, so next() would succeed then and both settings would
  // be sent with nothing after the equals sign.
  ASSERT_TRUE(range.exec(QStringLiteral("SELECT MIN(CDARVPROD), MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '3'")) &&
              range.next());
  const QString products[] = {QStringLiteral("medProdIni=") + range.value(0).toString(),
                              QStringLiteral("medProdFin=") + range.value(1).toString()};

  struct Row {
    const QString& report;
    QStringList settings;
    int exitCode;  // 0 written, 2 refused: the control is closed for that report
  } rows[] = {
      {kPerda, {QStringLiteral("depConIni=01/01/2020"), QStringLiteral("depConFin=31/12/2030")}, 0},
      {kPerda, {QStringLiteral("depDtIni=01/01/2020")}, 2},
      {kOrdinary, {QStringLiteral("depConIni=01/01/2020")}, 2},
      {kOrdinary, {QStringLiteral("medNrLoteEstq=L1")}, 2},
  };
  for (const auto& row : rows) {
    const QString output = dir.filePath(QStringLiteral("out.csv"));
    // Every row writes to the same name. Without the removal, the file left by the first row,
    // which succeeds, would make the refused rows look as if they had written one.
    QFile::remove(output);
    QStringList arguments{QStringLiteral("--settings"),
                          dir.filePath(QStringLiteral("host.ini")),
                          QStringLiteral("--batch"),
                          QStringLiteral("--open"),
                          QStringLiteral("MAV71400"),
                          QStringLiteral("--report"),
                          row.report,
                          QStringLiteral("--set"),
                          products[0],
                          QStringLiteral("--set"),
                          products[1]};
    // The row's own settings follow the product range, which is the same for each row, so the
    // outcome differs only by the report and these settings.
    for (const QString& setting : row.settings) arguments << QStringLiteral("--set") << setting;
    arguments << QStringLiteral("--output") << output;
    QProcess p;
    p.start(TestPaths::binaryDir() + QStringLiteral("/bin/erp-client"), arguments);
    // This is false after a minute without an end and also when the program could not start; the
    // exit code would mean nothing in either case, so the test stops.
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const std::string name = (row.report + u' ' + row.settings.join(u' ')).toStdString();
    EXPECT_EQ(p.exitCode(), row.exitCode) << name << ": " << err.toStdString();
    EXPECT_EQ(QFile::exists(output), row.exitCode == 0) << name;
    // Exit code 2 alone does not tell why the run was refused; the word in the error output ties
    // it to a disabled control.
    if (row.exitCode == 2) EXPECT_TRUE(err.contains(QStringLiteral("desabilitado"))) << err.toStdString();
  }
}

}  // namespace
