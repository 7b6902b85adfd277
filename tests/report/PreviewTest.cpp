/*
 * Drives the report preview window as a user would, with clicks, keys, zoom choices and a find
 * field, and checks what it shows, prints and saves. Two fixtures open the window by running a
 * report with ReportOutput::Preview through the kit's Engine and then looking it up among the
 * application's top-level widgets. One shows the two-page ABC curve from a prepared data set, the
 * other a generated SQLite report of more than forty pages whose rows are spooled to disk. The
 * fixtures keep their Engine while the window is open, because its shared dialogs object supplies
 * the paths for later printing and saving.
 */
#include "EAbort.h"
#include "ReportDefinitionParser.h"
#include "ReportPreview.h"
#include "ReportTestKit.h"
#include "RunProgress.h"
#include "ScriptedPrompts.h"
#include "TClientDataSet.h"
#include "TestDatabases.h"
#include "TestPaths.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace ReportTestKit;

namespace {

// Gives the first visible preview, or null when none is shown. The visibility test passes over a
// window that is closed but still waits for its deletion. With two previews open the result would
// hang on the widget order, so one has to be closed before the next is looked up.
ReportPreview* openPreview() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* preview = qobject_cast<ReportPreview*>(w); preview && preview->isVisible()) return preview;
  return nullptr;
}

// curve_ stays owned by the fixture and goes to the run as a plain pointer. It is declared before
// engine_, so it is destroyed after it.
class PreviewOfTheAbcCurve : public ::testing::Test {
 protected:
  void SetUp() override {
    const ReportDefinition& definition = report(QStringLiteral("Curva ABC de Consumo na Produção"));
    const TReportParams params(definition.params);
    engine_.run(definition, params, ReportOutput::Preview, {}, curve_.get());
    preview_ = openPreview();
    ASSERT_NE(preview_, nullptr);
    // The page keys are the window's shortcuts: they work in the active window.
    preview_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview_));
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT in SetUp failed, and then the pointer may still be null.
    if (preview_) preview_->close();
    QApplication::processEvents();
  }

  // Searches the whole widget tree by object name and type, and gives null when either does not
  // match. The names are those set in the window, so renaming a widget there means renaming it
  // here.
  template <class T>
  T* child(const char* name) const {
    return preview_->findChild<T*>(QString::fromLatin1(name));
  }

  std::unique_ptr<TClientDataSet> curve_ = abcCurve();
  Engine engine_;
  ReportPreview* preview_ = nullptr;
  QTemporaryDir out_;
};

TEST_F(PreviewOfTheAbcCurve, NavigatesItsPages) {
  EXPECT_EQ(preview_->windowTitle(), QStringLiteral("Visualização - Curva ABC de Consumo na Produção"));
  ASSERT_EQ(preview_->pageCount(), 2);
  auto* label = child<QLabel>("lblPagina");
  EXPECT_EQ(label->text(), QStringLiteral("Página 1 de 2"));
  EXPECT_FALSE(child<QToolButton>("btnAnterior")->isEnabled());
  child<QToolButton>("btnProxima")->click();
  EXPECT_EQ(label->text(), QStringLiteral("Página 2 de 2"));
  EXPECT_FALSE(child<QToolButton>("btnProxima")->isEnabled());
  EXPECT_FALSE(child<QToolButton>("btnUltima")->isEnabled());
  child<QToolButton>("btnPrimeira")->click();
  EXPECT_EQ(preview_->currentPage(), 1);
  // Page 9 of a two-page report lands on page 2: a number past the end is brought back to the last
  // page.
  preview_->showPage(9);
  EXPECT_EQ(preview_->currentPage(), 2);
}

// Each bar of the Pareto chart names its item, value, cumulative share and class, the cuts
// between classes are drawn with their share, and a click on a bar opens its item.
TEST_F(PreviewOfTheAbcCurve, ChartBarsSayWhatTheyAreAndOpenOnAClick) {
  // Lines of the page that carry a description are taken as the chart's bars; the table's lines
  // are told apart by having none. Each entry pairs the bar's rectangle on the page with the line
  // it stands for.
  std::vector<std::pair<QRectF, ReportLine>> bars;
  for (const auto& line : preview_->shownPage().lines())
    if (!line.second.description.isEmpty()) bars.push_back(line);
  ASSERT_FALSE(bars.empty());
  // A reference into bars, used down to the last check, so the vector must not change after this.
  const ReportLine& first = bars.front().second;
  EXPECT_TRUE(first.description.contains(QStringLiteral("\nValor: "))) << first.description.toStdString();
  EXPECT_TRUE(first.description.contains(QStringLiteral("\nAcumulado: "))) << first.description.toStdString();
  EXPECT_TRUE(first.description.endsWith(QStringLiteral("\nClasse: A"))) << first.description.toStdString();
  EXPECT_FALSE(first.fields.value(QStringLiteral("CDFILIAL")).isEmpty());
  EXPECT_TRUE(first.description.startsWith(first.fields.value(QStringLiteral("CDARVPROD")) + QStringLiteral(" - ")));
  // The cumulative share grows to 100 % at the last bar of the branch.
  EXPECT_TRUE(bars.back().second.description.contains(QStringLiteral("Acumulado: 100,00%")))
      << bars.back().second.description.toStdString();

  QStringList cuts;
  preview_->shownPage().forEachText([&](const QRectF&, const QString& text) {
    // Matches a whole text of the form "A|B 81,3%": two class letters around a bar, then a share
    // with a decimal comma and one decimal.
    if (QRegularExpression(QStringLiteral("^[ABC]\\|[ABC] \\d+,\\d%$")).match(text).hasMatch()) cuts << text;
  });
  EXPECT_FALSE(cuts.isEmpty());

  std::optional<ReportLine> opened;
  preview_->setLineOpened([&](const ReportLine& line, QWidget*) { opened = line; });
  auto* page = child<QWidget>("pagPreview");
  // Rectangles on the page count 72 units to the inch, the widget counts pixels, and the page
  // starts 12 pixels in from the widget's corner. At 96 dpi and zoom 1.5 the scale is 96 / 72 *
  // 1.5 = 2, so a bar centred at (100, 200) is clicked at (212, 412). The margin is added after
  // scaling because it does not grow with the zoom.
  const double scale = page->logicalDpiX() / 72.0 * preview_->zoom();
  const QPointF centre = bars.front().first.center() * scale + QPointF(12, 12);
  // Brings the bar into the visible part of the scroll area before the pointer goes there.
  child<QScrollArea>("scrPaginas")->ensureVisible(int(centre.x()), int(centre.y()));
  if (updatingPictures()) {
    // The chart as the pointer finds it over its first bar, tooltip and all.
    QTest::mouseMove(page, centre.toPoint());
    QTest::qWait(300);
    // The box around all the bars, scaled to pixels, then widened by 70 left, 50 above, 60 right
    // and 40 below to take in what is drawn around them, and last moved by the page margin.
    const QRect chart = [&] {
      QRectF all = bars.front().first;
      for (const auto& bar : bars) all = all.united(bar.first);
      return QRectF(all.topLeft() * scale, all.size() * scale).adjusted(-70, -50, 60, 40).translated(12, 12).toRect();
    }();
    QImage image = page->grab(chart).toImage();
    // A tooltip is a top-level window of its own, so grabbing the page leaves it out. It is
    // painted in afterwards at its screen position, converted to the page and then to the cropped
    // picture.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->inherits("QTipLabel") && w->isVisible()) {
        QPainter p(&image);
        p.drawImage(page->mapFromGlobal(w->pos()) - chart.topLeft(), w->grab().toImage());
      }
    image.save(TestPaths::sourceDir() + QStringLiteral("/docs/pareto-dica.png"));
  }
  QTest::mouseClick(page, Qt::LeftButton, {}, centre.toPoint());
  // The callback must have run before opened is read; without this stop the next line would read
  // an empty optional.
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->fields, first.fields);
}

TEST_F(PreviewOfTheAbcCurve, ZoomsAndDrawsThePage) {
  auto* zoom = child<QComboBox>("cbbZoom");
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("200%")));
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // test emits it itself. The same pair of calls follows at each later zoom choice.
  emit zoom->activated(zoom->currentIndex());
  EXPECT_DOUBLE_EQ(preview_->zoom(), 2.0);
  auto* page = child<QWidget>("pagPreview");
  const QSize large = page->size();
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("50%")));
  emit zoom->activated(zoom->currentIndex());
  // From 200% to 50% the drawn page shrinks to a quarter, but the margin around it keeps its size.
  // Asking for less than a third leaves room for that margin.
  EXPECT_LT(page->width() * 3, large.width());

  preview_->resize(1100, 800);
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("Largura da página")));
  emit zoom->activated(zoom->currentIndex());
  const QImage image = preview_->grab().toImage();
  // The page is drawn: the blue bars of the chart are somewhere on it.
  bool bar = false;
  // Looks at every second pixel in both directions and stops at the first hit; a bar of at least
  // two by two pixels cannot slip between the samples.
  for (int y = 0; y < image.height() && !bar; y += 2)
    for (int x = 0; x < image.width() && !bar; x += 2) bar = image.pixelColor(x, y) == QColor(0x3f, 0x6f, 0xa8);
  EXPECT_TRUE(bar);
  if (updatingPictures()) image.save(TestPaths::sourceDir() + QStringLiteral("/docs/report-preview.png"));
}

TEST_F(PreviewOfTheAbcCurve, PrintsAndSavesWhatItShows) {
  // The open preview shares this dialogs object with engine_, so a path set now, after the window
  // opened, is the one it gets when it asks.
  engine_.dialogs->printerPdfPath = out_.filePath(QStringLiteral("impresso.pdf"));
  preview_->print();
  engine_.dialogs->savePath = out_.filePath(QStringLiteral("salvo.pdf"));
  preview_->savePdf();
  const QString exported = out_.filePath(QStringLiteral("exportado.pdf"));
  const ReportDefinition& definition = report(QStringLiteral("Curva ABC de Consumo na Produção"));
  engine_.run(definition, TReportParams(definition.params), ReportOutput::Pdf, exported, curve_.get());
  // The printed file is compared word by word, because a printer may lay the text out at another
  // resolution than the export. The words come one to a line, so the last page's footer "Página 2
  // de 2" ends the text as four lines.
  const QString expected = pdfWords(exported);
  EXPECT_TRUE(expected.endsWith(QStringLiteral("Página\n2\nde\n2")));
  expectSameText(expected, pdfWords(out_.filePath(QStringLiteral("impresso.pdf"))));
  // Saved from the preview at the export's resolution, the layout is the very same.
  expectSameText(pdfText(exported), pdfText(out_.filePath(QStringLiteral("salvo.pdf"))));
}

TEST_F(PreviewOfTheAbcCurve, OpensAtThePageWidthAndKeepsItWhenResized) {
  auto* page = child<QWidget>("pagPreview");
  auto* scroll = child<QScrollArea>("scrPaginas");
  QApplication::processEvents();
  EXPECT_EQ(child<QComboBox>("cbbZoom")->currentText(), QStringLiteral("Largura da página"));
  // The page (with its dark margin) takes the scroll area's width, less its scroll bar.
  EXPECT_GT(page->width(), scroll->width() - 60);
  EXPECT_LE(page->width(), scroll->width());
  preview_->resize(1500, 900);
  QApplication::processEvents();
  EXPECT_GT(page->width(), scroll->width() - 60);
  EXPECT_LE(page->width(), scroll->width());
  // Shows that the resize reached the scroll area; otherwise the two width checks above could pass
  // on the old size.
  EXPECT_GT(scroll->width(), 1300);

  auto* zoom = child<QComboBox>("cbbZoom");
  // A fixed percentage, unlike the page width, must not follow the window: after the resize the
  // zoom is still exactly 1.
  zoom->setCurrentIndex(zoom->findText(QStringLiteral("100%")));
  emit zoom->activated(zoom->currentIndex());
  preview_->resize(900, 700);
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(preview_->zoom(), 1.0);
}

TEST_F(PreviewOfTheAbcCurve, FindsWithoutAccentsOrCaseAndSaysWhenNothingIsFound) {
  // Messages shown while this object lives are collected in its shown list, where the test counts
  // and reads them.
  ScopedScriptedPrompts prompts;
  auto* find = child<QLineEdit>("edtLocalizar");
  EXPECT_EQ(find->accessibleName(), QStringLiteral("Localizar"));
  find->setText(QStringLiteral("acucar"));
  QTest::keyClick(find, Qt::Key_Return);
  EXPECT_EQ(preview_->currentPage(), 1);
  ASSERT_TRUE(preview_->highlightedBox().has_value());
  const QRectF first = *preview_->highlightedBox();

  find->setText(QStringLiteral("nada parecido"));
  QTest::keyClick(find, Qt::Key_Return);
  ASSERT_EQ(prompts->shown.size(), 1u);
  EXPECT_EQ(prompts->shown[0].text, QStringLiteral("O texto \"nada parecido\" não foi encontrado no relatório."));
  EXPECT_EQ(preview_->currentPage(), 1);

  find->setText(QStringLiteral("AÇÚCAR"));
  // F3 on the window searches for the text now in the field. Landing on the very box found for
  // "acucar" shows that accents and case make no difference on either side.
  QTest::keyClick(preview_, Qt::Key_F3);
  ASSERT_TRUE(preview_->highlightedBox().has_value());
  EXPECT_EQ(*preview_->highlightedBox(), first);
}

// A report of many pages read from SQLite, as the preview shows it.
class PreviewOfALongReport : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDatabases::Content schemaOnly;
    // The report makes its own rows in SQL, so the database needs no data.
    schemaOnly.withDemoData = false;
    database_ = TestDatabases::TestDatabase::create(TestDatabases::Engine::SQLite, schemaOnly);
    engine_.db = database_->db();
    // The run's spool goes to a folder of the test's own.
    qputenv("TMPDIR", spoolFolder_.path().toLocal8Bit());
    engine_.run(definition_, params(), ReportOutput::Preview);
    qunsetenv("TMPDIR");
    preview_ = openPreview();
    ASSERT_NE(preview_, nullptr);
    // The 3000 rows come with 300 group headers and 300 footers. The tests count on many pages, so
    // that a find has pages to cross and page 7 exists.
    ASSERT_GT(preview_->pageCount(), 40);
    preview_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview_));
  }
  void TearDown() override {
    // Two tests set the pointer to null themselves once their window is gone.
    if (preview_) preview_->close();
    QApplication::processEvents();
  }
  static ReportDefinition longReport() {
    auto result = ReportDefinitionParser::parse(
        "[Report]\nTitle = Sequência\n[Parameters]\nP_T = Text\n[Filters]\nFiltro = Value P_T\n"
        "[SQL]\nWITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 3000)\n"
        "SELECT (I - 1) / 10 AS GRUPO, I, 'LT-' || I AS LOTE, I * 1.5 AS V FROM N WHERE :P_T = :P_T ORDER BY I\n"
        "[Columns]\nI | Número | 10 | Integer | Count\nLOTE | Lote | 10 | Text\nV | Valor | 10 | Number 1 | Sum\n"
        "[Group G]\nKey = GRUPO\nHeader = Grupo {GRUPO}\nFooter = Total do grupo {GRUPO}\n[Summary]\nLabel = Total geral\n",
        QStringLiteral("longo.rpt"), QStringLiteral("MAV714"));
    if (auto* e = std::get_if<ReportLoadError>(&result)) throw std::runtime_error(e->toString().toStdString());
    return std::get<ReportDefinition>(result);
  }
  TReportParams params() const {
    TReportParams p(definition_.params);
    // The query's :P_T = :P_T holds for any text but not for null, which would leave the report
    // without rows.
    setText(p, "P_T", "x");
    return p;
  }
  template <class T>
  T* child(const char* name) const {
    return preview_->findChild<T*>(QString::fromLatin1(name));
  }
  // The run's spool, open while the preview shows it; it never has a name in the folder.
  QStringList spoolFiles() const {
    EXPECT_TRUE(QDir(spoolFolder_.path()).entryList(QDir::Files).isEmpty());
    return ReportTestKit::openFilesIn(spoolFolder_.path());
  }

  // Declared before engine_, whose db is a handle to this database's connection, so the database
  // is destroyed after it.
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  const ReportDefinition definition_ = longReport();
  Engine engine_;
  ReportPreview* preview_ = nullptr;
  QTemporaryDir out_;
  QTemporaryDir spoolFolder_;
  ScopedScriptedPrompts prompts_;
};

TEST_F(PreviewOfALongReport, PageKeysAndThePageFieldMoveThroughThePages) {
  const int last = preview_->pageCount();
  struct KeyCase {
    QKeyCombination key;
    int page;
  };
  // The cases build on one another: each key starts from the page the one before it left. PageDown
  // on the last page and PageUp on the first must stay where they are.
  for (const KeyCase& c : {KeyCase{Qt::Key_End, last}, KeyCase{Qt::Key_Home, 1}, KeyCase{Qt::Key_PageDown, 2},
                           KeyCase{Qt::Key_PageDown, 3}, KeyCase{Qt::Key_PageUp, 2}, KeyCase{Qt::CTRL | Qt::Key_End, last},
                           KeyCase{Qt::Key_PageDown, last}, KeyCase{Qt::CTRL | Qt::Key_Home, 1}, KeyCase{Qt::Key_PageUp, 1}}) {
    QTest::keyClick(preview_, c.key.key(), c.key.keyboardModifiers());
    EXPECT_EQ(preview_->currentPage(), c.page) << QKeySequence(c.key).toString().toStdString();
  }
  EXPECT_EQ(child<QLabel>("lblPagina")->text(), QStringLiteral("Página 1 de %1").arg(last));

  auto* field = child<QLineEdit>("edtPagina");
  EXPECT_EQ(field->accessibleName(), QStringLiteral("Página"));
  QTest::keyClick(preview_, Qt::Key_G, Qt::ControlModifier);
  field->setText(QStringLiteral("7"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(preview_->currentPage(), 7);
  // A page the report does not have: a message, the page stays, the number typed too.
  field->setText(QStringLiteral("9999"));
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(preview_->currentPage(), 7);
  EXPECT_EQ(field->text(), QStringLiteral("9999"));
  // Page 7 was accepted without a message, so the refusal of 9999 is the first one.
  ASSERT_EQ(prompts_->shown.size(), 1u);
  EXPECT_EQ(prompts_->shown[0].text,
            QStringLiteral("O relatório tem as páginas de 1 a %1; a página \"9999\" não existe.").arg(last));
}

TEST_F(PreviewOfALongReport, FindGoesFromPageToPageAndAroundTheEnd) {
  auto* find = child<QLineEdit>("edtLocalizar");
  QTest::keyClick(preview_, Qt::Key_End);
  // From the last page on, around the end: the lot is on one page only.
  find->setText(QStringLiteral("lt-1500"));
  QTest::keyClick(find, Qt::Key_Return);
  const int lotPage = preview_->currentPage();
  EXPECT_GT(lotPage, 1);
  EXPECT_LT(lotPage, preview_->pageCount());
  ASSERT_TRUE(preview_->highlightedBox().has_value());
  QTest::keyClick(preview_, Qt::Key_F3);
  EXPECT_EQ(preview_->currentPage(), lotPage);

  find->setText(QStringLiteral("Total geral"));
  // Shift+F3 searches backward. From the lot's page it passes the start of the report and meets
  // the grand total on the last page.
  QTest::keyClick(preview_, Qt::Key_F3, Qt::ShiftModifier);
  EXPECT_EQ(preview_->currentPage(), preview_->pageCount());
  // Forward from the last page: around the end to the first footer that holds it (group 10);
  // backward from there: around the start to the last one (group 109).
  find->setText(QStringLiteral("Total do grupo 10"));
  QTest::keyClick(preview_, Qt::Key_F3);
  const int group10 = preview_->currentPage();
  EXPECT_LT(group10, lotPage);
  QTest::keyClick(preview_, Qt::Key_F3, Qt::ShiftModifier);
  const int group109 = preview_->currentPage();
  EXPECT_GT(group109, group10);
  EXPECT_LT(group109, lotPage);
  QTest::keyClick(preview_, Qt::Key_F3);
  EXPECT_EQ(preview_->currentPage(), group10);
  EXPECT_TRUE(prompts_->shown.empty());
}

TEST_F(PreviewOfALongReport, SavesWhatADirectRunWritesAndSaysWhere) {
  const QString direct = out_.filePath(QStringLiteral("direto.csv"));
  engine_.run(definition_, params(), ReportOutput::Csv, direct);
  // Both formats go through the same question for a path and the same closing message, which must
  // name the file just written.
  for (const auto& [output, name] : {std::pair{ReportOutput::Csv, "salvo.csv"}, std::pair{ReportOutput::Xlsx, "salvo.xlsx"}}) {
    engine_.dialogs->savePath = out_.filePath(QString::fromUtf8(name));
    preview_->saveAs(output);
    ASSERT_FALSE(prompts_->shown.empty());
    EXPECT_EQ(prompts_->shown.back().text, QStringLiteral("Relatório gravado em:\n") + engine_.dialogs->savePath);
  }
  EXPECT_EQ(readText(out_.filePath(QStringLiteral("salvo.csv"))), readText(direct));
  QFile xlsx(out_.filePath(QStringLiteral("salvo.xlsx")));
  ASSERT_TRUE(xlsx.open(QIODevice::ReadOnly));
  // An xlsx file is a ZIP package, and those begin with the letters PK. The contents are not
  // compared here.
  EXPECT_TRUE(xlsx.read(2) == "PK");
}

// The spooled rows live as long as the window: closing it lets them go.
TEST_F(PreviewOfALongReport, ClosingLetsTheRowsGo) {
  EXPECT_FALSE(spoolFiles().isEmpty());
  // A QPointer turns null when its object is destroyed, which tells a deleted window from one that
  // is merely hidden.
  QPointer<ReportPreview> window(preview_);
  preview_->close();
  // Cleared so that TearDown does not touch the window about to be deleted.
  preview_ = nullptr;
  // Delivers the pending deletions at once instead of leaving them to an event loop; the two
  // checks below depend on it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
  EXPECT_TRUE(spoolFiles().isEmpty());
}

// Closing the window while a find goes through the pages stops the find, then closes it.
TEST_F(PreviewOfALongReport, ClosingWhileAFindRunsStopsItAndCloses) {
  class ClosesTheWindow : public RunProgress {
   public:
    explicit ClosesTheWindow(QWidget* window) : window_(window) {}
    void phase(const QString&, qint64) override {}
    void advance(qint64) override {}
    // Closes the window from inside the running work, as a click on its close button would while
    // events are being handled.
    void pulse(qint64) override {
      if (window_) window_->close();
    }

   private:
    QPointer<QWidget> window_;
  };
  // The fixture's own window has to be gone first, or openPreview() could return it instead of the
  // one opened below.
  preview_->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The preview's own work takes its progress from the run's services.
  engine_.progress = [] { return std::make_unique<ClosesTheWindow>(openPreview()); };
  engine_.run(definition_, params(), ReportOutput::Preview);
  QPointer<ReportPreview> window(openPreview());
  ASSERT_FALSE(window.isNull());
  preview_ = window;
  // A text the report does not hold, so the find cannot end early on a match before the progress
  // is pulsed.
  child<QLineEdit>("edtLocalizar")->setText(QStringLiteral("nada parecido"));
  // The find ends by EAbort and not by a "not found" message, so the prompts stay empty.
  EXPECT_THROW(preview_->findNext(), EAbort);
  EXPECT_TRUE(prompts_->shown.empty());
  preview_ = nullptr;
  QApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());
}

}  // namespace
