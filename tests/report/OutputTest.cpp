/*
 * Runs report definitions through the engine into PDF, CSV, spreadsheet and print output, then
 * inspects what was written, shown or thrown. The ReportOutputs fixture gives a test its own
 * SQLite database, an engine bound to it, a temporary directory and scripted prompts; the test
 * builds parameters, calls run and reads the result back. PDF and spreadsheet checks go through
 * external programs such as pdfinfo, pdffonts, pdfimages and unzip, which must be installed. The
 * last test leaves the engine out and writes straight through AtomicOutputFile, changing the
 * process's umask and file-size limit for a while, so both have to be put back.
 */
#include "AtomicOutputFile.h"
#include "EAbort.h"
#include "ReportDefinitionParser.h"
#include "ReportError.h"
#include "ReportTestKit.h"
#include "ScriptedPrompts.h"
#include "TClientDataSet.h"
#include "TestDatabases.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace ReportTestKit;

namespace {

// A definition that does not load is thrown with the parser's own message, so a slip in a test's
// text is reported as such and not as a bad variant access.
ReportDefinition parsed(const QByteArray& text) {
  auto result = ReportDefinitionParser::parse(text, QStringLiteral("t.rpt"), QStringLiteral("MAV714"));
  if (auto* e = std::get_if<ReportLoadError>(&result)) throw std::runtime_error(e->toString().toStdString());
  return std::get<ReportDefinition>(result);
}

// Rows 1..n in groups of ten, straight from SQLite.
ReportDefinition numbersReport(int rows) {
  return parsed(
      QByteArray("[Report]\nTitle = Sequência\n[Parameters]\nP_T = Text\n[Filters]\nFiltro = Value P_T\n"
                 "[SQL]\nWITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < ") +
      QByteArray::number(rows) +
      ")\nSELECT (I - 1) / 10 AS GRUPO, I, I * 1.5 AS V FROM N WHERE :P_T = :P_T ORDER BY I\n"
      "[Columns]\nI | Número | 10 | Integer | Count\nV | Valor | 10 | Number 1 | Sum\n"
      "[Group G]\nKey = GRUPO\nHeader = Grupo {GRUPO}\nFooter = Total do grupo {GRUPO}\n[Summary]\nLabel = Total geral\n");
}

// Hidden files are listed too, so a leftover temporary whose name starts with a dot makes the
// comparisons fail.
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot); }

// Gives -1 when pdfinfo prints no page count, as when the file is missing or the program does not
// start, so no expected count can match by accident.
int pdfPages(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdfinfo"), {path});
  p.waitForFinished(30000);
  const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The fixture for tests that need rows from a database. Tests whose data set is passed to run use
// it for the output directory and the prompts.
class ReportOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDatabases::Content schemaOnly;
    // Without the demo rows, the figures expected below depend on what loadCompany puts in.
    schemaOnly.withDemoData = false;
    database_ = TestDatabases::TestDatabase::create(TestDatabases::Engine::SQLite, schemaOnly);
    QSqlDatabase db = database_->db();
    loadCompany(db);
    engine_.db = db;
  }

  const ReportDefinition& loss() const { return report(QStringLiteral("Consumo x Perda na Produção")); }

  // The widest filters apart from the material range: "T" with an empty branch reads "Todas" in
  // the filter texts, and empty dates read "Sem restrição". A lot narrows the run further, and a
  // lot that does not exist gives a run without rows.
  TReportParams lossParams(const QString& lot = {}) const {
    TReportParams p(loss().params);
    setText(p, "P_TCDFILIAL", "T");
    setText(p, "P_CDFILIAL", "");
    setText(p, "P_LOTE", lot);
    setDate(p, "P_DTCONCINI", "");
    setDate(p, "P_DTCONCFIM", "");
    setText(p, "P_CDPRODINI", "1.01.001");
    setText(p, "P_CDPRODFIN", "1.02.003");
    return p;
  }

  QString path(const char* name) const { return out_.filePath(QString::fromUtf8(name)); }

  // Declared before engine_ and so destroyed after it, because the engine keeps a handle to this
  // database's connection.
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  Engine engine_;
  QTemporaryDir out_;
  ScopedScriptedPrompts prompts_;
};

TEST_F(ReportOutputs, ARunWithoutRowsSaysSoWithTheFiltersAndWritesNothing) {
  // An empty result is reported twice over: the user gets an information prompt and the caller
  // gets EReportNoRows. Both are checked, as is the untouched directory.
  EXPECT_THROW(engine_.run(loss(), lossParams(QStringLiteral("LT-9999")), ReportOutput::Pdf, path("vazio.pdf")), EReportNoRows);
  EXPECT_TRUE(filesIn(out_.path()).isEmpty());
  ASSERT_EQ(prompts_->shown.size(), 1u);
  EXPECT_EQ(prompts_->shown[0].kind, ScriptedPrompts::Shown::Information);
  EXPECT_EQ(prompts_->shown[0].title, QStringLiteral("Consumo x Perda na Produção"));
  EXPECT_EQ(prompts_->shown[0].text, QStringLiteral("Nenhum registro encontrado para os filtros:\nFilial: Todas\n"
                                                    "Conclusão da OP: Sem restrição\nMatéria-prima: 1.01.001 a 1.02.003\n"
                                                    "Lote: LT-9999"));
}

// A cancelled run leaves no temporary file behind and the previous output as it was.
TEST_F(ReportOutputs, CancellingKeepsThePreviousFileAndLeavesNoPartialOne) {
  // The three file formats go through the same steps, since each has a writer that could leave
  // something behind.
  for (const auto& [output, name] :
       {std::pair{ReportOutput::Pdf, "r.pdf"}, std::pair{ReportOutput::Csv, "r.csv"}, std::pair{ReportOutput::Xlsx, "r.xlsx"}}) {
    SCOPED_TRACE(name);
    {
      // The inner block closes the file, so its bytes are on disk before the run starts.
      QFile previous(path(name));
      ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
      previous.write("previous");
    }
    // The rows are read on the query's own thread; the 4th of the output's 10 steps falls while
    // the output is being written.
    engine_.progress = [] { return std::make_unique<CancellingProgress>(4); };
    EXPECT_THROW(engine_.run(loss(), lossParams(), output, path(name)), EAbort);
    EXPECT_EQ(readText(path(name)), QStringLiteral("previous"));
    EXPECT_EQ(filesIn(out_.path()), QStringList{QString::fromUtf8(name)});
    // The next format uses another name, and the listing above expects a single file in the
    // directory.
    QFile::remove(path(name));
  }
}

TEST_F(ReportOutputs, ACompleteRunReplacesThePreviousFile) {
  {
    QFile previous(path("r.csv"));
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous");
  }
  QStringList phases;
  // The cancelling step lies far beyond what this small report reaches, so the progress object
  // serves here just to record the phases.
  engine_.progress = [&phases] { return std::make_unique<CancellingProgress>(1'000'000, &phases); };
  engine_.run(loss(), lossParams(), ReportOutput::Csv, path("r.csv"));
  QFile csv(path("r.csv"));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  // The file starts with the UTF-8 byte order mark and then the title. The literal is split after
  // \xBF because the C of "Consumo" is a hexadecimal digit and would be read as part of the
  // escape.
  EXPECT_TRUE(
      csv.readAll().startsWith("\xEF\xBB\xBF"
                               "Consumo x Perda na Produ\xC3\xA7\xC3\xA3o\r\n"));
  EXPECT_EQ(filesIn(out_.path()), QStringList{QStringLiteral("r.csv")});
  // "Lendo os registros" shows only while a query's rows are still coming in on its thread.
  EXPECT_EQ(phases, (QStringList{QStringLiteral("Consultando o banco de dados..."), QStringLiteral("Gravando o CSV")}));
}

TEST_F(ReportOutputs, AFailedRunNamesTheFaultAndWritesNothing) {
  // The query returns CDFILIAL alone while the columns also ask for NMFILIAL, so the fault shows
  // once the fields are matched with the query's result.
  const ReportDefinition missingField = parsed(
      "[Report]\nTitle = Falha\n[SQL]\nSELECT CDFILIAL FROM FILIAL\n[Columns]\nCDFILIAL | Filial | 10 | Text\n"
      "NMFILIAL | Nome | 10 | Text\n");
  const ReportDefinition badSql =
      parsed("[Report]\nTitle = Falha\n[SQL]\nSELECT A FROM TABELA_INEXISTENTE\n[Columns]\nA | A | 10 | Text\n");
  const TReportParams none;
  // A try block in place of EXPECT_THROW lets the message be compared; ADD_FAILURE catches a run
  // that ends without an error.
  try {
    engine_.run(missingField, none, ReportOutput::Pdf, path("f.pdf"));
    ADD_FAILURE() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(
        e.userText(),
        QStringLiteral("O relatório \"Falha\" usa o campo NMFILIAL (na coluna \"Nome\"), que os dados do relatório não têm."));
  }
  try {
    engine_.run(badSql, none, ReportOutput::Csv, path("f.csv"));
    ADD_FAILURE() << "no error";
  } catch (const ReportError& e) {
    // Just the beginning is compared, because what follows the colon is not fixed by the test.
    EXPECT_TRUE(e.userText().startsWith(QStringLiteral("A consulta do relatório \"Falha\" falhou: "))) << e.what();
  }
  try {
    // This report takes its rows from a data set handed to run. None is passed here, so the
    // message has to name the one it lacks.
    engine_.run(report(QStringLiteral("Curva ABC de Consumo na Produção")), none, ReportOutput::Pdf, path("f.pdf"));
    ADD_FAILURE() << "no error";
  } catch (const ReportError& e) {
    EXPECT_EQ(e.userText(),
              QStringLiteral("O relatório \"Curva ABC de Consumo na Produção\" lê os dados de dtsCurvaQtde, que a tela "
                             "não oferece."));
  }
  // No connection is ever assigned to this engine.
  Engine disconnected;
  EXPECT_THROW(disconnected.run(loss(), lossParams(), ReportOutput::Csv, path("f.csv")), ReportError);
  // One look at the directory covers the failed runs above, whichever format they were asked for.
  EXPECT_TRUE(filesIn(out_.path()).isEmpty());
}

TEST_F(ReportOutputs, ExportsAskWhereToSaveWhenNoPathIsGiven) {
  // An empty path plays the user dismissing the save dialog. The run then ends without an
  // exception, a prompt or a file, after asking once.
  engine_.dialogs->savePath = QString();
  engine_.run(loss(), lossParams(), ReportOutput::Pdf);
  EXPECT_EQ(engine_.dialogs->questions, 1);
  EXPECT_TRUE(filesIn(out_.path()).isEmpty());
  EXPECT_TRUE(prompts_->shown.empty());

  engine_.dialogs->savePath = path("escolhido.pdf");
  engine_.run(loss(), lossParams(), ReportOutput::Pdf);
  EXPECT_EQ(pdfPages(path("escolhido.pdf")), 1);
}

TEST_F(ReportOutputs, PrintingGoesThroughThePrintDialogAndPrintsWhatThePdfShows) {
  // With no printerPdfPath set, the print dialog is asked and nothing is printed.
  engine_.run(loss(), lossParams(), ReportOutput::Print);
  EXPECT_EQ(engine_.dialogs->questions, 1);
  EXPECT_TRUE(filesIn(out_.path()).isEmpty());

  // Printing into a PDF makes the printed text readable, so it can be compared with the exported
  // file.
  engine_.dialogs->printerPdfPath = path("impresso.pdf");
  engine_.run(loss(), lossParams(), ReportOutput::Print);
  engine_.run(loss(), lossParams(), ReportOutput::Pdf, path("exportado.pdf"));
  const QString printed = pdfWords(path("impresso.pdf"));
  // The loss total is 39.9375, shown with two decimals as 39,94. Finding it first rules out two
  // empty texts passing as equal.
  EXPECT_TRUE(printed.contains(QStringLiteral("39,94")));
  expectSameText(pdfWords(path("exportado.pdf")), printed);
}

TEST_F(ReportOutputs, SpreadsheetHoldsTheFiltersTextsAndRealNumbers) {
  engine_.run(loss(), lossParams(), ReportOutput::Xlsx, path("r.xlsx"));
  QProcess unzip;
  // With -p, unzip sends the part to standard output, so nothing is unpacked into the directory.
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path("r.xlsx"), QStringLiteral("xl/worksheets/sheet1.xml")});
  ASSERT_TRUE(unzip.waitForFinished(30000));
  const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
  for (const char* text : {"Consumo x Perda na Produção", "Conclusão da OP", "Sem restrição", "Emitido em 18/12/2026 14:05",
                           "Farinha de trigo tipo 1", "Total da OP 1001", "Total geral"})
    EXPECT_TRUE(sheet.contains(QString::fromUtf8(text))) << text;
  // The value of the loss of the whole report as a number cell: the 31,9375 of March, 8,00 of April.
  EXPECT_TRUE(sheet.contains(QStringLiteral("<v>39.9375</v>"))) << sheet.right(600).toStdString();
}

// A program that does not start gives an empty text, so callers should expect something positive
// in the output and not just the absence of a word.
QString toolOutput(const QString& tool, const QStringList& args) {
  QProcess p;
  p.start(tool, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The PDF carries its text as text in embedded font subsets that copy back as Unicode, and its
// chart as paths: no picture anywhere.
TEST_F(ReportOutputs, PdfHoldsTextAndVectorsOnly) {
  // No database is assigned: the rows come from the curve data set given as the last argument of
  // run.
  Engine engine;
  const ReportDefinition& abc = report(QStringLiteral("Curva ABC de Consumo na Produção"));
  auto curve = abcCurve();
  engine.run(abc, TReportParams(abc.params), ReportOutput::Pdf, path("abc.pdf"), curve.get());
  const QString fonts = toolOutput(QStringLiteral("pdffonts"), {path("abc.pdf")});
  // Six capitals and a plus sign are the prefix of a subset font's name. The three "yes" columns
  // of pdffonts say that the font is embedded, is a subset and has a Unicode map.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("[A-Z]{6}\\+DejaVuSans\\s+CID TrueType\\s+Identity-H\\s+yes yes yes"))
                  .match(fonts)
                  .hasMatch())
      << fonts.toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("[A-Z]{6}\\+DejaVuSans-Bold\\s+CID TrueType\\s+Identity-H\\s+yes yes yes"))
                  .match(fonts)
                  .hasMatch())
      << fonts.toStdString();
  const QStringList images =
      toolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path("abc.pdf")}).split(u'\n', Qt::SkipEmptyParts);
  EXPECT_EQ(images.size(), 2) << "only the two header lines of the list, no image";
}

TEST_F(ReportOutputs, TextTooLongForItsColumnIsCutWithAnEllipsis) {
  // The name column is given a width of 3 against 60 for the code, which leaves room for just the
  // start of the product's name.
  const ReportDefinition narrow = parsed(
      "[Report]\nTitle = Estreito\n[SQL]\nSELECT NMPRODUTO, CDPRODUTO FROM PRODUTO WHERE CDPRODUTO = 'M004'\n"
      "[Columns]\nNMPRODUTO | Nome | 3 | Text\nCDPRODUTO | Código | 60 | Text\n");
  engine_.run(narrow, TReportParams(narrow.params), ReportOutput::Pdf, path("estreito.pdf"));
  const QString text = pdfWords(path("estreito.pdf"));
  // pdfWords puts one word on a line, hence the multiline anchors. How many letters survive
  // depends on the font's measures, so the pattern accepts any number after "Em".
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Em[a-z]*\u2026$"), QRegularExpression::MultilineOption).match(text).hasMatch())
      << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("Embalagem plástica")));
}

TEST_F(ReportOutputs, LongReportsBreakPagesAndNumberThem) {
  // The row count does not touch the parameters, so a one-row definition is enough to build them.
  TReportParams params(numbersReport(1).params);
  setText(params, "P_T", "x");
  engine_.run(numbersReport(700), params, ReportOutput::Pdf, path("longo.pdf"));
  const int pages = pdfPages(path("longo.pdf"));
  // A floor rather than an exact count, since the layout decides the number; the checks below use
  // the count found.
  ASSERT_GT(pages, 5);
  const QString text = pdfText(path("longo.pdf"));
  // The filter line and the column captions have to stand once on every page, so their counts
  // equal the page count.
  EXPECT_EQ(text.count(QStringLiteral("Filtro: x")), pages);
  EXPECT_EQ(text.count(QStringLiteral("Número")), pages);
  EXPECT_TRUE(text.contains(QStringLiteral("Página 1 de %1").arg(pages)));
  // Both %1 marks take the same number, which gives the last page's own text; the next line makes
  // sure no page is numbered past it.
  EXPECT_TRUE(text.contains(QStringLiteral("Página %1 de %1").arg(pages)));
  EXPECT_FALSE(text.contains(QStringLiteral("Página %1 de").arg(pages + 1)));
  // 700 rows in groups of ten close 70 groups. A footer lost or repeated at a page break would
  // change the count.
  EXPECT_EQ(text.count(QStringLiteral("Total do grupo")), 70);
  // 1,5 × (1 + ... + 700)
  EXPECT_TRUE(text.contains(QStringLiteral("368.025,0")));

  // The print dialog's page range: those pages only, numbered as in the whole report.
  engine_.dialogs->printerPdfPath = path("paginas.pdf");
  engine_.dialogs->fromPage = 2;
  engine_.dialogs->toPage = 3;
  engine_.run(numbersReport(700), params, ReportOutput::Print);
  EXPECT_EQ(pdfPages(path("paginas.pdf")), 2);
  const QString printed = pdfWords(path("paginas.pdf"));
  // Two pages come out, yet they read 2 and 3 of the whole report's total, so the range must not
  // renumber them.
  EXPECT_TRUE(printed.contains(QStringLiteral("Página\n2\nde\n%1\n").arg(pages))) << printed.right(200).toStdString();
  EXPECT_TRUE(printed.endsWith(QStringLiteral("Página\n3\nde\n%1").arg(pages)));
}

// A part that is not in the archive gives an empty text, which the chart test uses to tell how
// many charts were written.
QString xlsxPart(const QString& file, const char* part) {
  QProcess unzip;
  unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, QString::fromLatin1(part)});
  unzip.waitForFinished(30000);
  return QString::fromUtf8(unzip.readAllStandardOutput());
}

// 2665,975 is 2665,98 in every output: the double just below it does not pull it down.
TEST_F(ReportOutputs, AHalfCentRoundsAwayFromZeroInEveryOutput) {
  // One row and a summary put the same value on the page twice, so the rounding of a cell and of a
  // total are both seen.
  const ReportDefinition halfCent = parsed(
      "[Report]\nTitle = Meio centavo\n[SQL]\nSELECT 'x' AS K, 2665.975 AS V\n"
      "[Columns]\nK | Item | 10 | Text\nV | Valor | 10 | Number 2 | Sum\n[Summary]\nLabel = Total\n");
  const TReportParams none;
  engine_.run(halfCent, none, ReportOutput::Csv, path("m.csv"));
  engine_.run(halfCent, none, ReportOutput::Pdf, path("m.pdf"));
  engine_.run(halfCent, none, ReportOutput::Xlsx, path("m.xlsx"));
  // The CSV writes the number without a thousands separator, while the PDF shows it as 2.665,98.
  EXPECT_TRUE(readText(path("m.csv")).contains(QStringLiteral("x;2665,98\r\nTotal;2665,98\r\n")))
      << readText(path("m.csv")).toStdString();
  EXPECT_EQ(pdfText(path("m.pdf")).count(QStringLiteral("2.665,98")), 2);
  // The spreadsheet keeps the value and shows it with two decimals, which rounds the same way.
  const QString sheet = xlsxPart(path("m.xlsx"), "xl/worksheets/sheet1.xml");
  // The cell holds the unrounded value; its style does the rounding, which is why the number
  // format is checked as well.
  EXPECT_TRUE(sheet.contains(QStringLiteral("<v>2665.975</v>"))) << sheet.toStdString();
  EXPECT_TRUE(xlsxPart(path("m.xlsx"), "xl/styles.xml").contains(QStringLiteral("formatCode=\"#,##0.00\"")));
}

// Autofilter on the captions, captions frozen and repeated on printed pages, landscape fit to
// the page width, and totals as formulas over their rows with the value cached.
TEST_F(ReportOutputs, SpreadsheetIsSetUpAsPeopleUseIt) {
  const ReportDefinition& abc = report(QStringLiteral("Curva ABC de Consumo na Produção"));
  auto curve = abcCurve();
  engine_.run(abc, TReportParams(abc.params), ReportOutput::Xlsx, path("abc.xlsx"), curve.get());
  const QString sheet = xlsxPart(path("abc.xlsx"), "xl/worksheets/sheet1.xml");
  // Title, four filters, issued, a blank line: the captions are on row 8.
  EXPECT_TRUE(
      sheet.contains(QStringLiteral("<pane ySplit=\"8\" topLeftCell=\"A9\" activePane=\"bottomLeft\" state=\"frozen\"/>")))
      << sheet.left(1500).toStdString();
  // The last row is left open in the pattern, but the filter must start at the captions and span
  // columns A to G.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("<autoFilter ref=\"A8:G\\d+\"/>")).match(sheet).hasMatch());
  EXPECT_TRUE(sheet.contains(QStringLiteral("<pageSetUpPr fitToPage=\"1\"/>")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("<pageSetup paperSize=\"9\" fitToHeight=\"0\" orientation=\"landscape\"/>")));
  EXPECT_TRUE(xlsxPart(path("abc.xlsx"), "xl/workbook.xml").contains(QStringLiteral("_xlnm.Print_Titles")));
  // Branch 0001 from its header over its five rows, its class A, the summary past the inner class lines.
  EXPECT_TRUE(sheet.contains(QStringLiteral("<f>SUBTOTAL(9,E9:E14)</f><v>1000</v>"))) << sheet.toStdString();
  // Column G holds the class and column E the value. Rows 9 to 14 are the branch header and its
  // five items, and the two items of class A make 812.8 of the branch's 1000.
  EXPECT_TRUE(sheet.contains(QStringLiteral("<f>SUMIF(G9:G14,\"A\",E9:E14)</f><v>812.8</v>")));
  EXPECT_TRUE(sheet.contains(QStringLiteral("<f>COUNTIF(G9:G14,\"A\")</f><v>2</v>")));
  // The criterion "?*" matches text of at least one character, so rows with no class in column G
  // stay out of the grand total. It comes to 1260 over seven items, of which branch 0001 has 1000
  // over five.
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("<f>SUMIF\\(G9:G\\d+,\"\\?\\*\",E9:E\\d+\\)</f><v>1260</v>")).match(sheet).hasMatch());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("<f>COUNTIF\\(G9:G\\d+,\"\\?\\*\"\\)</f><v>7</v>")).match(sheet).hasMatch());
}

// The Pareto chart of each branch as the spreadsheet's own charts, over the items written beside
// them: values coloured by class, and the cumulative share ending at 100 %.
TEST_F(ReportOutputs, SpreadsheetChartsAreTheSpreadsheetsOwn) {
  const ReportDefinition& abc = report(QStringLiteral("Curva ABC de Consumo na Produção"));
  auto curve = abcCurve();
  engine_.run(abc, TReportParams(abc.params), ReportOutput::Xlsx, path("abc.xlsx"), curve.get());
  EXPECT_TRUE(xlsxPart(path("abc.xlsx"), "xl/workbook.xml").contains(QStringLiteral("name=\"Gráficos\"")));
  // The second sheet carries the items the charts refer to.
  const QString items = xlsxPart(path("abc.xlsx"), "xl/worksheets/sheet2.xml");
  EXPECT_TRUE(items.contains(QStringLiteral("<v>1</v>")))
      << "the first branch's share reaches 100 %: " << items.left(3000).toStdString();
  const QString bars = xlsxPart(path("abc.xlsx"), "xl/charts/chart1.xml");
  EXPECT_TRUE(bars.contains(QStringLiteral("<c:barChart>"))) << bars.left(800).toStdString();
  // Rows 3 to 7 are the five items of the first branch: column C feeds the bars and column D the
  // cumulative line of chart2.
  EXPECT_TRUE(bars.contains(QStringLiteral("'Gráficos'!$C$3:$C$7"))) << bars.toStdString();
  // A dPt element formats a single point of a series, which is how bars of one series can differ
  // in colour.
  EXPECT_TRUE(bars.contains(QStringLiteral("<c:dPt>")));
  EXPECT_TRUE(bars.contains(QStringLiteral("Curva ABC - Filial 0001")));
  const QString share = xlsxPart(path("abc.xlsx"), "xl/charts/chart2.xml");
  EXPECT_TRUE(share.contains(QStringLiteral("<c:lineChart>")));
  EXPECT_TRUE(share.contains(QStringLiteral("'Gráficos'!$D$3:$D$7"))) << share.toStdString();
  // One pair of charts per branch.
  EXPECT_FALSE(xlsxPart(path("abc.xlsx"), "xl/charts/chart4.xml").isEmpty());
  // Two branches with two charts each make four, so a fifth must not exist.
  EXPECT_TRUE(xlsxPart(path("abc.xlsx"), "xl/charts/chart5.xml").isEmpty());
}

// A page that starts inside a group names the group again.
TEST_F(ReportOutputs, GroupHeadersRepeatOnContinuationPages) {
  TReportParams params(numbersReport(1).params);
  setText(params, "P_T", "x");
  // GRUPO is the constant 1 over 120 rows, so every page break falls inside the same group.
  const ReportDefinition oneGroup = parsed(
      "[Report]\nTitle = Longo\n[SQL]\nWITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 120)\n"
      "SELECT 1 AS GRUPO, I FROM N ORDER BY I\n[Columns]\nI | Número | 10 | Integer\n"
      "[Group G]\nKey = GRUPO\nHeader = Grupo {GRUPO}\nFooter = Total do grupo {GRUPO}\n");
  engine_.run(oneGroup, TReportParams(oneGroup.params), ReportOutput::Pdf, path("longo.pdf"));
  const int pages = pdfPages(path("longo.pdf"));
  ASSERT_GE(pages, 2);
  const QString text = pdfText(path("longo.pdf"));
  // The first page has the plain header, so the continuation text appears once less than there are
  // pages, while the footer comes once, at the end of the group.
  EXPECT_EQ(text.count(QStringLiteral("Grupo 1 (continuação)")), pages - 1);
  EXPECT_EQ(text.count(QStringLiteral("Total do grupo 1")), 1);
}

// The mask keeps the permission and special bits and drops the file type. A failed stat gives 0,
// which none of the expected modes equals.
mode_t modeOf(const QString& file) {
  struct stat st {};
  return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The full sequence for an output file: construct with the target, write to the device, commit.
// The result of write is not looked at, so a fault has to arrive as EReportOutput.
void writeThrough(const QString& target, const QByteArray& bytes) {
  AtomicOutputFile file(target);
  file.device().write(bytes);
  file.commit();
}

// An empty text means that no EReportOutput was thrown; exceptions of other types pass through and
// fail the test.
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const EReportOutput& e) {
    return e.userText();
  }
  return {};
}

// Modes, names, links and limits of the files the outputs write.
TEST(OutputFiles, HonourTheUmaskKeepModesAndNameEveryFault) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("r.csv"));
  // umask returns the mask it replaces, which is kept to be restored. Under 077 a new file asked
  // for with 0666 ends up as 0600.
  const mode_t before = ::umask(077);
  writeThrough(file, "a");
  EXPECT_EQ(modeOf(file), 0600u);
  ::umask(022);
  writeThrough(file, "b");
  // A new file would get 0644 under the mask now in force, so 0600 can only come from the file
  // being replaced.
  EXPECT_EQ(modeOf(file), 0600u) << "a replaced file keeps its mode";
  writeThrough(dir.filePath(QStringLiteral("novo.csv")), "c");
  EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("novo.csv"))), 0644u);
  ::umask(before);

  // 251 letters and ".csv" make 255 bytes, the usual limit for a file name, so a temporary name
  // made by lengthening the target's would not fit. One more letter goes over the limit.
  const QString longest = dir.filePath(QString(251, u'n') + QStringLiteral(".csv"));
  writeThrough(longest, "255 bytes");
  EXPECT_EQ(readText(longest), QStringLiteral("255 bytes"));
  EXPECT_EQ(
      failureOf([&] { writeThrough(dir.filePath(QString(252, u'n') + QStringLiteral(".csv")), "x"); }),
      QStringLiteral("O nome do arquivo \"%1\" é longo demais.").arg(dir.filePath(QString(252, u'n') + QStringLiteral(".csv"))));

  // A link is followed and stays; a link to nothing is refused.
  ASSERT_TRUE(QFile::link(file, dir.filePath(QStringLiteral("atalho.csv"))));
  // Replacing the link itself would leave r.csv with its old text, so both the link and the file
  // behind it are checked.
  writeThrough(dir.filePath(QStringLiteral("atalho.csv")), "pelo link");
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("atalho.csv"))).isSymLink());
  EXPECT_EQ(readText(file), QStringLiteral("pelo link"));
  ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("nada")), dir.filePath(QStringLiteral("quebrado.csv"))));
  EXPECT_TRUE(failureOf([&] {
                writeThrough(dir.filePath(QStringLiteral("quebrado.csv")), "x");
              }).contains(QStringLiteral("que não existe")));
  EXPECT_EQ(failureOf([&] { writeThrough(dir.path(), "x"); }), QStringLiteral("O destino \"%1\" é uma pasta.").arg(dir.path()));

  // A file-size limit: EFBIG instead of SIGXFSZ, the old file as it was.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // The soft limit alone is lowered. The hard limit stays as it was, so an ordinary process may
  // raise the soft one again.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 200,000 bytes go well past the 4096 allowed. The message is kept in a variable so that the
  // limit is restored before any assertion runs.
  const QString tooLarge = failureOf([&] { writeThrough(file, QByteArray(200'000, 'x')); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_EQ(tooLarge, QStringLiteral("O arquivo \"%1\" passou do tamanho máximo permitido.").arg(file));
  // The text from the write through the link is still there, so the failed write did not touch the
  // target.
  EXPECT_EQ(readText(file), QStringLiteral("pelo link"));

  // The tests above share this directory, so one scan covers the successful and the refused
  // writes. QDir::System brings broken links into the listing too.
  for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System))
    EXPECT_FALSE(name.startsWith(u'.')) << "temporary left: " << name.toStdString();
}

}  // namespace
