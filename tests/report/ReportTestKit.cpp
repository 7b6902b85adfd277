/*
 * Supplies the report tests with their data, an engine to run reports and the means to compare
 * output. loadCompany() fills a database and abcCurve() builds a data set, while Engine wires a
 * ReportEngine to a fixed clock, scripted dialogs and an optional progress, then runs one request.
 * Output files are read back as text, PDFs through the external pdftotext program, and a mismatch
 * is reported as a unified diff from the diff program. Two environment variables switch from
 * checking to writing: one rewrites the golden files, the other the pictures in docs.
 */
#include "ReportTestKit.h"

#include "AnswerColumns.h"
#include "EAbort.h"
#include "TClientDataSet.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace ReportTestKit {

// Reads the links in /proc/self/fd, so it works on Linux. A file without a name still shows its
// folder there, as in "/tmp/x/#123 (deleted)", and so matches the prefix. The slash at the end of
// the prefix keeps "/tmp/x" from matching "/tmp/xy/file".
QStringList openFilesIn(const QString& folder) {
  QStringList open;
  const QString prefix = QDir(folder).absolutePath() + QLatin1Char('/');
  // QDir::System is needed to list links whose target does not exist, which is how the descriptor
  // of a deleted file looks.
  for (const QString& fd : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System)) {
    const QString link = QStringLiteral("/proc/self/fd/") + fd;
    // readlink writes no terminating zero. The buffer starts zeroed and its last byte is held
    // back, so the text ends properly even when it is cut short.
    char target[4096] = {};
    if (::readlink(QFile::encodeName(link).constData(), target, sizeof target - 1) > 0 &&
        QFile::decodeName(target).startsWith(prefix))
      open << link;
  }
  return open;
}

QDateTime issuedAt() { return QDateTime(QDate(2026, 12, 18), QTime(14, 5)); }

namespace {

// These nulls keep their type, so a missing value is bound as a null of its column's kind.
QVariant nullDate() { return QVariant(QMetaType(QMetaType::QDate)); }
QVariant nullNumber() { return QVariant(QMetaType(QMetaType::Double)); }
QVariant nullText() { return QVariant(QMetaType(QMetaType::QString)); }

// Prepares the statement once and runs it for each row. Values are bound by position, so a row
// must follow the order of the column list in the SQL. ASSERT needs a function returning void, so
// errors go to gtest with the database's message.
void insert(QSqlDatabase& db, const QString& sql, const QList<QVariantList>& rows) {
  QSqlQuery q(db);
  ASSERT_TRUE(q.prepare(sql)) << q.lastError().text().toStdString();
  for (const QVariantList& row : rows) {
    for (const QVariant& v : row) q.addBindValue(v);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << sql.toStdString();
  }
}

}  // namespace

// Rows go in with the ones referred to first: branches and products, then orders and lots, and
// last the consumption that names them. A single transaction holds the whole company until the
// commit.
void loadCompany(QSqlDatabase& db) {
  ASSERT_TRUE(db.transaction());
  insert(db, QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL) VALUES (?, ?)"),
         {{"0001", "Matriz Curitiba"}, {"0002", "Filial Joinville"}, {"0003", "Filial Londrina"}});
  // The second column gives the place in the tree: 1.01.001 lies under 1.01, which lies under 1.
  // Levels 1 and 2 are headings without unit, cost or type; level 3 holds the products. M005 is
  // the one product without a cost.
  insert(db,
         QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, CDARVPROD, NMPRODUTO, CDNVPRODUTO, SGUNIDADE, VLCUSTOUNIT, TPPRODUTO) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?)"),
         {{"1", "1", "Insumos", "1", nullText(), nullNumber(), nullText()},
          {"101", "1.01", "Farinhas e açúcares", "2", nullText(), nullNumber(), nullText()},
          {"102", "1.02", "Aditivos e embalagens", "2", nullText(), nullNumber(), nullText()},
          {"M001", "1.01.001", "Farinha de trigo tipo 1", "3", "kg", 3.2, "M"},
          {"M002", "1.01.002", "Açúcar cristal", "3", "kg", 4.1, "M"},
          {"M003", "1.02.001", "Fermento biológico seco", "3", "kg", 21.5, "M"},
          {"M004", "1.02.002", "Embalagem plástica 500 g", "3", "un", 0.35, "M"},
          {"M005", "1.02.003", "Óleo de soja", "3", "l", nullNumber(), "M"},
          {"2", "2", "Produtos acabados", "1", nullText(), nullNumber(), nullText()},
          {"201", "2.01", "Panificação", "2", nullText(), nullNumber(), nullText()},
          {"P001", "2.01.001", "Pão de forma 500 g", "3", "un", 4.9, "P"},
          {"P002", "2.01.002", "Bolo de laranja", "3", "un", 12.0, "P"}});
  // Order 1002 is unfinished, with no completion date and nothing produced. Order 2002 starts in
  // April and the others in March, so a filter on March has something to leave out.
  insert(
      db,
      QStringLiteral("INSERT INTO ORDEMPROD (CDFILIAL, NRORDEMPROD, CDPRODUTO, DTINICIO, DTCONCLUSAO, QTPLANEJADA, QTPRODUZIDA) "
                     "VALUES (?, ?, ?, ?, ?, ?, ?)"),
      {{"0001", 1001, "P001", QDate(2026, 3, 2), QDate(2026, 3, 3), 400.0, 398.0},
       {"0001", 1002, "P002", QDate(2026, 3, 10), nullDate(), 60.0, 0.0},
       {"0002", 2001, "P001", QDate(2026, 3, 5), QDate(2026, 3, 6), 320.0, 320.0},
       {"0002", 2002, "P002", QDate(2026, 4, 1), QDate(2026, 4, 2), 80.0, 79.0},
       {"0003", 3001, "P001", QDate(2026, 3, 15), QDate(2026, 3, 16), 240.0, 240.0}});
  // LT-0101 occurs in all three branches and with two sublots in branch 0001, so it takes branch,
  // lot and sublot together to tell one row from another.
  insert(db, QStringLiteral("INSERT INTO LOTEESTQ (CDFILIAL, NRLOTEESTQ, NRSUBLOTE, CDPRODUTO) VALUES (?, ?, ?, ?)"),
         {{"0001", "LT-0101", "01", "M001"},
          {"0001", "LT-0101", "02", "M001"},
          {"0001", "LT-0301", "01", "M003"},
          {"0001", "LT-0401", "01", "M004"},
          {"0001", "LT-0201", "01", "M002"},
          {"0001", "LT-0501", "01", "M005"},
          {"0002", "LT-0101", "01", "M001"},
          {"0002", "LT-0401", "01", "M004"},
          {"0002", "LT-0201", "01", "M002"},
          {"0003", "LT-0101", "03", "M001"},
          {"0003", "LT-0302", "01", "M003"}});
  // The cost stands on the row itself and may differ from the product's: M001 costs 3.2, 3.25 and
  // 3.3 in the three branches. In branch 0001 its two rows add up to 104 + 50 = 154 kg, worth 154
  // * 3.2 = 492.80. The -5 is the return, and the null cost belongs to M005.
  insert(
      db,
      QStringLiteral("INSERT INTO CONSUMOOP (CDFILIAL, NRORDEMPROD, CDPRODUTO, NRLOTEESTQ, NRSUBLOTE, QTPREVISTA, QTCONSUMIDA, "
                     "QTPERDA, VLCUSTOUNIT) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
      {{"0001", 1001, "M001", "LT-0101", "01", 100.0, 104.0, 4.0, 3.2},
       {"0001", 1001, "M001", "LT-0101", "02", 50.0, 50.0, 0.0, 3.2},
       {"0001", 1001, "M003", "LT-0301", "01", 2.0, 2.125, 0.125, 21.5},
       {"0001", 1001, "M004", "LT-0401", "01", 200.0, 205.0, 5.0, 0.35},
       {"0001", 1002, "M002", "LT-0201", "01", 30.0, 0.0, 0.0, 4.1},
       {"0001", 1002, "M005", "LT-0501", "01", 10.0, 11.0, 1.0, nullNumber()},
       {"0002", 2001, "M001", "LT-0101", "01", 80.0, 83.0, 3.0, 3.25},
       {"0002", 2001, "M004", "LT-0401", "01", 160.0, -5.0, 0.0, 0.35},
       {"0002", 2002, "M002", "LT-0201", "01", 40.0, 42.0, 2.0, 4.0},
       {"0003", 3001, "M001", "LT-0101", "03", 60.0, 61.5, 1.5, 3.3},
       {"0003", 3001, "M003", "LT-0302", "01", 1.0, 1.0, 0.0, 22.0}});
  ASSERT_TRUE(db.commit());
}

// Values follow the column order of AnswerColumns::curve, and the rows of a branch run from the
// highest value down. The share is the row's value over the branch total: 492.80 / 1000 = 49.28%.
// Added up, branch 0001 reaches 49.28, 81.28, 96.28, 98.855 and 100%. In branch 0002 the first row
// alone makes 103.75%, and the return of -3.75% brings it back to 100%.
std::unique_ptr<TClientDataSet> abcCurve() {
  DataPacket p = AnswerColumns::emptyPacket(AnswerColumns::curve);
  const double from = DateTimeConv::fromDate(QDate(2026, 3, 1));
  const double to = DateTimeConv::fromDate(QDate(2026, 3, 31));
  // Branch 0001: 1.000,00 in all; branch 0002: 260,00 with a return that counts as C.
  p.appendRow(
      {"0001", "Matriz Curitiba", "Farinha de trigo tipo 1", "1.01.001", 154.0, 1000.0, 49.28, from, to, "kg", 492.8, "A"});
  p.appendRow(
      {"0001", "Matriz Curitiba", "Fermento biológico seco", "1.02.001", 14.884, 1000.0, 32.0, from, to, "kg", 320.0, "A"});
  p.appendRow({"0001", "Matriz Curitiba", "Açúcar cristal", "1.01.002", 36.585, 1000.0, 15.0, from, to, "kg", 150.0, "B"});
  p.appendRow(
      {"0001", "Matriz Curitiba", "Embalagem plástica 500 g", "1.02.002", 73.571, 1000.0, 2.575, from, to, "un", 25.75, "C"});
  p.appendRow({"0001", "Matriz Curitiba", "Óleo de soja", "1.02.003", 11.0, 1000.0, 1.145, from, to, "l", 11.45, "C"});
  p.appendRow(
      {"0002", "Filial Joinville", "Farinha de trigo tipo 1", "1.01.001", 83.0, 260.0, 103.75, from, to, "kg", 269.75, "A"});
  p.appendRow(
      {"0002", "Filial Joinville", "Embalagem plástica 500 g", "1.02.002", -5.0, 260.0, -3.75, from, to, "un", -9.75, "C"});
  auto set = std::make_unique<TClientDataSet>();
  set->setObjectName(QStringLiteral("cdsCurvaQtde"));
  set->setData(p);
  return set;
}

// Scanned on the first call and kept until the program ends, so references into the catalog stay
// valid between tests.
const ReportCatalog& mav714() {
  static const ReportCatalog catalog =
      ReportCatalog::scan(TestPaths::sourceDir() + QStringLiteral("/reports"), QStringLiteral("MAV714"));
  return catalog;
}

// Throws instead of returning null, so a mistyped title fails the test with that title in the
// message.
const ReportDefinition& report(const QString& title) {
  const ReportDefinition* d = mav714().byTitle(title);
  if (!d) throw std::runtime_error("no report titled " + title.toStdString());
  return *d;
}

void setText(TReportParams& params, const QString& name, const QString& value) { params.ParamByName(name).setAsString(value); }

void setDate(TReportParams& params, const QString& name, const QString& ddMMyyyy) {
  if (ddMMyyyy.isEmpty())
    params.ParamByName(name).setAsString(QString());
  else
    params.ParamByName(name).setAsDateTime(DateTimeConv::fromDate(QDate::fromString(ddMMyyyy, QStringLiteral("dd/MM/yyyy"))));
}

QString AnsweredDialogs::chooseOutputFile(QWidget*, ReportOutput, const QString&) {
  ++questions;
  return savePath;
}

// Counts the question even when the answer is to cancel. Otherwise it turns the printer into a PDF
// writer for printerPdfPath.
bool AnsweredDialogs::setUpPrinter(QWidget*, QPrinter& printer) {
  ++questions;
  if (printerPdfPath.isEmpty()) return false;
  // Switching the format starts a new print engine; the page set up before is kept, as a print
  // dialog keeps it.
  const QPageLayout layout = printer.pageLayout();
  const bool fullPage = printer.fullPage();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(printerPdfPath);
  printer.setPageLayout(layout);
  printer.setFullPage(fullPage);
  // With fromPage at 0 the printer's own range is left alone. When a range is wanted, toPage has
  // to be set as well.
  if (fromPage > 0) printer.setFromTo(fromPage, toPage);
  return true;
}

void CancellingProgress::phase(const QString& text, qint64) {
  // The list is optional and belongs to the test, which must keep it alive as long as this object.
  if (phases_) *phases_ << text;
}

void CancellingProgress::advance(qint64) {
  // Counts the calls and ignores the number passed in. With cancelAt_ = 3 the first two calls
  // return and the third throws; 0 or 1 throws on the first.
  if (++total_ >= cancelAt_) throw EAbort();
}

// The connection and the progress function are copied into the services, so changing them later
// does not affect an engine already made. The dialogs are shared, so a new savePath does reach it.
ReportEngine Engine::make() const {
  ReportEngine::Services services;
  services.connection = [db = db] { return db; };
  services.now = [] { return issuedAt(); };
  services.dialogs = dialogs;
  if (progress) services.progress = [p = progress](QWidget*) { return p(); };
  return ReportEngine(std::move(services));
}

// Makes a new engine for this one run. The request holds plain pointers, so the definition,
// parameters and data set remain the caller's and must live through the run.
void Engine::run(const ReportDefinition& definition, const TReportParams& params, ReportOutput output, const QString& path,
                 TClientDataSet* dataSet, const TReportParams* filterValues) const {
  ReportRunRequest request;
  request.definition = &definition;
  request.params = &params;
  request.filterValues = filterValues;
  request.output = output;
  request.outputPath = path;
  // Answers to one name, and only when the caller passed a data set; otherwise the report gets
  // null.
  request.dataSetByName = [dataSet](const QString& name) -> TDataSet* {
    return dataSet && name == QStringLiteral("dtsCurvaQtde") ? dataSet : nullptr;
  };
  make().run(request);
}

QString readText(const QString& path) {
  QFile f(path);
  // A file that cannot be opened reads as empty text. A missing golden file therefore shows up as
  // a difference, with the whole output as added lines.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

namespace {
// The final "-" sends the text to standard output. If the program cannot be started, takes over a
// minute or returns an error, the failure is recorded and the test goes on with empty text.
QString runPdfToText(const QString& path, bool layout) {
  QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")};
  if (layout) args.prepend(QStringLiteral("-layout"));
  QProcess p;
  p.start(QStringLiteral("pdftotext"), args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "pdftotext failed on " << path.toStdString() << ": " << p.readAllStandardError().toStdString();
    return {};
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}
}  // namespace

QString pdfText(const QString& path) { return runPdfToText(path, true); }

QString pdfWords(const QString& path) {
  // Line ends, runs of spaces and page breaks all count as separators, so "Página 2 de 2" gives
  // four lines however it was spaced.
  return runPdfToText(path, false).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u'\n');
}

namespace {
// The exit code is not looked at, because diff returns 1 for files that differ, the very case it
// is called for.
QString unifiedDiff(const QString& expectedPath, const QString& actualPath) {
  QProcess diff;
  diff.start(QStringLiteral("diff"), {QStringLiteral("-u"), expectedPath, actualPath});
  diff.waitForFinished(30000);
  return QString::fromUtf8(diff.readAllStandardOutput());
}

void writeFile(const QString& path, const QString& text) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
}
}  // namespace

// Equal texts return at once. Files are written just for the diff, in a temporary folder that goes
// away with dir.
void expectSameText(const QString& expected, const QString& actual) {
  if (expected == actual) return;
  QTemporaryDir dir;
  writeFile(dir.filePath(QStringLiteral("expected")), expected);
  writeFile(dir.filePath(QStringLiteral("actual")), actual);
  ADD_FAILURE() << "texts differ:\n"
                << unifiedDiff(dir.filePath(QStringLiteral("expected")), dir.filePath(QStringLiteral("actual"))).toStdString();
}

void expectGolden(const QString& name, const QString& actual) {
  const QString golden = TestPaths::sourceDir() + QStringLiteral("/tests/report/golden/") + name;
  // In this mode the output becomes the new golden file and nothing is compared, so the test
  // passes whatever the output is.
  if (qEnvironmentVariable("ERP_UPDATE_GOLDEN") == QStringLiteral("1")) {
    QDir().mkpath(QFileInfo(golden).absolutePath());
    QFile f(golden);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(actual.toUtf8());
    return;
  }
  const QString expected = readText(golden);
  if (expected == actual) return;
  // The differing output is kept in the build folder under the golden file's name, so it can be
  // looked at after the run.
  const QString actualPath = TestPaths::binaryDir() + QStringLiteral("/report-golden-actual/") + name;
  writeFile(actualPath, actual);
  ADD_FAILURE() << "output differs from golden " << name.toStdString() << " (actual in " << actualPath.toStdString()
                << "; ERP_UPDATE_GOLDEN=1 rewrites it):\n"
                << unifiedDiff(golden, actualPath).toStdString();
}

bool updatingPictures() { return qEnvironmentVariable("ERP_UPDATE_PICTURES") == QStringLiteral("1"); }

void writePdfPagePicture(const QString& pdfPath, int page, const QString& docsName) {
  const QString target = TestPaths::sourceDir() + QStringLiteral("/docs/") + docsName;
  QProcess p;
  // The same number after -f and -l picks a single page, counted from 1. pdftoppm adds ".png" to
  // the name it is given, so the last four characters are cut off first: "page.png" is passed as
  // "page". docsName must therefore end in ".png".
  p.start(QStringLiteral("pdftoppm"),
          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("110"), QStringLiteral("-f"), QString::number(page),
           QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdfPath, target.chopped(4)});
  ASSERT_TRUE(p.waitForFinished(60000) && p.exitCode() == 0) << p.readAllStandardError().toStdString();
}

}  // namespace ReportTestKit
