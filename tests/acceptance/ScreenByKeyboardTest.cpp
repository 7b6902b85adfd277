// "Matéria Prima da Produção" used as a person with a screen reader uses it: the real shell on a
// display of its own, the keyboard alone (keys typed through the X server), and every check made
// on what the accessibility tree says, as a screen reader would read it.
#include "AccessibleTree.h"
#include "AppServerProcess.h"
#include "DesktopSession.h"
#include "TestDatabases.h"
#include "TestPaths.h"

#include <QDate>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

bool named(const AccessibleNode& n, const QString& name) { return n.name() == name; }

class ScreenByKeyboard : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString missing = DesktopSession::missingPrograms();
    if (!missing.isEmpty()) GTEST_SKIP() << "a desktop for the accessibility test needs: " << missing.toStdString();
    desktop_.start();
    AccessibleTree::connect();

    database_ = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite);
    server_ = std::make_unique<AppServerProcess>(database_->profile());
    server_->start();
    const QString ini = dir_.filePath(QStringLiteral("host.ini"));
    {
      QSettings settings(ini, QSettings::IniFormat);
      settings.setValue(QStringLiteral("Reports/Folder"), TestPaths::sourceDir() + QStringLiteral("/reports"));
      settings.setValue(QStringLiteral("Database/Engine"), QStringLiteral("sqlite"));
      settings.setValue(QStringLiteral("Database/File"), database_->profile().file);
      settings.setValue(QStringLiteral("AppServer/Host"), QStringLiteral("127.0.0.1"));
      settings.setValue(QStringLiteral("AppServer/Port"), server_->port());
    }
    shell_.setProcessEnvironment(desktop_.environment());
    shell_.setProcessChannelMode(QProcess::MergedChannels);
    shell_.start(TestPaths::binaryDir() + QStringLiteral("/bin/erp-client"),
                 {QStringLiteral("--settings"), ini, QStringLiteral("--open"), QStringLiteral("MAV71400")});
    ASSERT_TRUE(shell_.waitForStarted());
    AccessibleNode application = AccessibleTree::waitForApplication(QStringLiteral("producaogeral"), 30000);
    ASSERT_TRUE(application) << "the shell never appeared on the accessibility bus: " << shellOutput();
    tree_ = std::make_unique<AccessibleTree>(application);
    ASSERT_TRUE(tree_->waitForName(QStringLiteral("MAV71400"), 20000)) << "the screen did not open: " << shellOutput();
    ASSERT_TRUE(desktop_.focusWindow(QStringLiteral("ERP"))) << "the main window never showed";
  }

  void TearDown() override {
    if (shell_.state() != QProcess::NotRunning) {
      shell_.terminate();
      if (!shell_.waitForFinished(10000)) shell_.kill();
    }
  }

  std::string shellOutput() { return QString::fromUtf8(shell_.readAll()).toStdString(); }

  // Presses the key until the focus is on the object the test accepts; fails after a round.
  AccessibleNode pressUntilFocused(const QString& key, const std::function<bool(const AccessibleNode&)>& test, int most = 30) {
    for (int i = 0; i < most; ++i) {
      AccessibleNode now = tree_->focused(1000);
      if (now && test(now)) return now;
      desktop_.press(key);
    }
    ADD_FAILURE() << key.toStdString() << " never reached the control; the focus is on "
                  << tree_->focused().describe().toStdString();
    return {};
  }
  // A window manager gives the keyboard back to the main window when a dialog closes; this
  // desktop has none, so the test does it.
  void backToMainWindow() { ASSERT_TRUE(desktop_.focusWindow(QStringLiteral("ERP"))); }
  AccessibleNode tabTo(const QString& name) {
    return pressUntilFocused(QStringLiteral("Tab"), [&](const AccessibleNode& n) { return named(n, name); });
  }

  QStringList firstBranches(int count) {
    QSqlQuery q(database_->db());
    q.exec(QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL"));
    QStringList codes;
    while (codes.size() < count && q.next()) codes << q.value(0).toString();
    return codes;
  }
  QStringList productRange() {
    QSqlQuery q(database_->db());
    q.exec(QStringLiteral("SELECT MIN(CDARVPROD), MAX(CDARVPROD) FROM PRODUTO WHERE CDNVPRODUTO = '3'"));
    q.next();
    return {q.value(0).toString(), q.value(1).toString()};
  }
  // A lot the loss report lists for these branches: an order of theirs completed this century.
  QString lotInReport(const QStringList& branches) {
    QSqlQuery q(database_->db());
    q.prepare(
        QStringLiteral("SELECT MIN(C.NRLOTEESTQ) FROM CONSUMOOP C JOIN ORDEMPROD O ON O.CDFILIAL = C.CDFILIAL AND "
                       "O.NRORDEMPROD = C.NRORDEMPROD WHERE C.CDFILIAL IN (?, ?) AND O.DTCONCLUSAO >= ? AND O.DTCONCLUSAO <= ? "
                       "AND C.NRLOTEESTQ IS NOT NULL AND C.NRLOTEESTQ <> ''"));
    q.addBindValue(branches.value(0));
    q.addBindValue(branches.value(1));
    q.addBindValue(QStringLiteral("2000-01-01"));
    q.addBindValue(QDate::currentDate().toString(Qt::ISODate));
    if (!q.exec() || !q.next()) return {};
    return q.value(0).toString();
  }
  static QString digitsOf(QString code) { return code.remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z]"))); }

  DesktopSession desktop_;
  QTemporaryDir dir_;
  std::unique_ptr<TestDatabases::TestDatabase> database_;
  std::unique_ptr<AppServerProcess> server_;
  QProcess shell_;
  std::unique_ptr<AccessibleTree> tree_;
};

// Choose a report, pick two branches in the list, type a product range, open the calendar by key,
// start the preview, go to its last page, find a lot number.
TEST_F(ScreenByKeyboard, AReportFromChoiceToPreviewByKeyboardAndScreenReader) {
  const QString perda = QStringLiteral("Consumo x Perda na Produção");
  const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));

  // The codes of the screen are read out.
  EXPECT_TRUE(tree_->waitForName(QStringLiteral("MAV714"))) << "the report code is not read out";

  // 1. The report: the combo reads as the report it shows.
  ASSERT_TRUE(pressUntilFocused(QStringLiteral("Tab"), [](const AccessibleNode& n) { return n.role() == u"combo box"; }));
  ASSERT_TRUE(pressUntilFocused(
      QStringLiteral("Down"), [&](const AccessibleNode& n) { return n.name() == perda; }, 12))
      << "the combo never read " << perda.toStdString();

  // 2. Two branches, through the list dialog opened by its key.
  ASSERT_TRUE(tabTo(QStringLiteral("Todos")));
  desktop_.press(QStringLiteral("Down"));
  AccessibleNode lista =
      tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Lista")) && n.checked(); }, 3000);
  ASSERT_TRUE(lista) << "the arrow did not check Lista";
  AccessibleNode listButton = tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Pesquisar Lista")); });
  ASSERT_TRUE(listButton);
  EXPECT_TRUE(listButton.enabled()) << "the list button follows the checked state";
  EXPECT_TRUE(listButton.description().contains(QStringLiteral("F2"))) << listButton.describe().toStdString();
  // A screen reader's own way of checking a radio button does the same as the keys.
  desktop_.press(QStringLiteral("Up"));
  ASSERT_TRUE(tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Todos")) && n.checked(); }, 3000));
  EXPECT_FALSE(listButton.enabled());
  ASSERT_TRUE(lista.doAction(QStringLiteral("Toggle"))) << "no Toggle action on " << lista.describe().toStdString();
  EXPECT_TRUE(
      tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Pesquisar Lista")) && n.enabled(); }, 3000))
      << "the Toggle action checked Lista but the list button stayed off";
  desktop_.press(QStringLiteral("Down"));  // the focus onto Lista, already checked
  ASSERT_TRUE(tree_->focused().name() == u"Lista") << tree_->focused().describe().toStdString();
  desktop_.press(QStringLiteral("F2"));
  ASSERT_TRUE(tree_->waitFor([](const AccessibleNode& n) { return n.role() == u"dialog" && n.name() == u"Filial"; }))
      << "F2 did not open the branch list";
  desktop_.press({QStringLiteral("Down"), QStringLiteral("space"), QStringLiteral("Down"), QStringLiteral("space"),
                  QStringLiteral("Return")});
  const QString chosen = QStringLiteral("Filial: ") + firstBranches(2).join(u',');
  EXPECT_TRUE(tree_->waitFor([&](const AccessibleNode& n) {
    return named(n, QStringLiteral("Pesquisar Lista")) && n.description().endsWith(chosen);
  })) << "the list button does not say "
      << chosen.toStdString();
  EXPECT_TRUE(tree_->waitForName(chosen)) << "the status bar does not say " << chosen.toStdString();
  backToMainWindow();

  // 3. The product range: Enter goes on from the initial code to the final one.
  const QStringList range = productRange();
  ASSERT_TRUE(tabTo(QStringLiteral("Produto: Inicial")));
  desktop_.type(digitsOf(range[0]));
  desktop_.press(QStringLiteral("Return"));
  ASSERT_TRUE(
      tree_->waitFor([](const AccessibleNode& n) { return n.focused() && named(n, QStringLiteral("Produto: Final")); }, 5000))
      << "Enter did not move on; the focus is on " << tree_->focused().describe().toStdString();
  desktop_.type(digitsOf(range[1]));
  desktop_.press(QStringLiteral("Return"));
  AccessibleNode initialName = tree_->waitForName(QStringLiteral("Nome do produto inicial"));
  EXPECT_FALSE(initialName.text().isEmpty()) << "the initial code was not looked up on the way out";

  // 4. The calendar, opened by its key on the completion date, inserts the day it highlights.
  ASSERT_TRUE(pressUntilFocused(QStringLiteral("shift+Tab"), [](const AccessibleNode& n) {
    return named(n, QStringLiteral("Data de Conclusão da OP: Inicial"));
  }));
  AccessibleNode completion = tree_->focused();
  desktop_.press(QStringLiteral("F2"));
  AccessibleNode calendar =
      tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Calendário")) && n.showing(); }, 5000);
  ASSERT_TRUE(calendar) << "F2 did not open the calendar";
  if (const QByteArray shots = qgetenv("ERP_SCREENSHOT_DIR"); !shots.isEmpty()) {
    QThread::msleep(500);  // drawn, not only mapped
    // The editor with its group and the calendar under it.
    const QRect editor = completion.extents();
    const QRect area(editor.x() - 60, editor.y() - 45, 420, 270);
    EXPECT_TRUE(
        desktop_.saveScreenshot(area, QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("calendar-MAV71400.png"))))
        << "calendar at " << calendar.extents().x() << "," << calendar.extents().y() << " " << calendar.extents().width() << "x"
        << calendar.extents().height();
  }
  desktop_.press(QStringLiteral("Return"));
  EXPECT_TRUE(tree_->waitFor([&](const AccessibleNode& n) { return named(n, completion.name()) && n.text() == today; }, 3000))
      << "the calendar did not insert today";
  // From the first day of the century to today: every order of the demo company.
  desktop_.press({QStringLiteral("Home")});
  desktop_.type(QStringLiteral("01012000"));
  desktop_.press(QStringLiteral("Return"));
  desktop_.press(QStringLiteral("F2"));
  ASSERT_TRUE(
      tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Calendário")) && n.showing(); }, 5000));
  desktop_.press(QStringLiteral("Return"));

  // 5. The preview, started from the menu bar's button with the keyboard.
  ASSERT_TRUE(tabTo(QStringLiteral("Visualizar")));
  desktop_.press(QStringLiteral("space"));
  AccessibleNode preview = tree_->waitFor(
      [&](const AccessibleNode& n) { return n.name().startsWith(QStringLiteral("Visualização - ") + perda); }, 30000);
  ASSERT_TRUE(preview) << "the preview did not open; the focus is on " << tree_->focused().describe().toStdString() << "\n"
                       << shellOutput();

  // The preview is a window of its own; without a window manager the test gives it the keyboard.
  ASSERT_TRUE(desktop_.focusWindow(QStringLiteral("^Visualização - "))) << "the preview window is not on the display";

  // 6. The last page by its key; the page reads out which one it is.
  AccessibleNode page =
      tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Página do relatório")); }, 5000);
  ASSERT_TRUE(page) << "the preview's page is not in the tree";
  const QRegularExpression pageOf(QStringLiteral("^Página (\\d+) de (\\d+)"));
  const QRegularExpressionMatch opened = pageOf.match(page.description());
  ASSERT_TRUE(opened.hasMatch()) << page.describe().toStdString();
  const QString pages = opened.captured(2);
  desktop_.press(QStringLiteral("End"));
  EXPECT_TRUE(tree_->waitFor(
      [&](const AccessibleNode& n) {
        return named(n, QStringLiteral("Página do relatório")) &&
               n.description().startsWith(QStringLiteral("Página %1 de %1").arg(pages));
      },
      5000))
      << "End did not go to the last page of " << pages.toStdString();

  // 7. A lot number found from the find field: the page that holds it is shown with the hit marked.
  const QString lot = lotInReport(firstBranches(2));
  ASSERT_FALSE(lot.isEmpty());
  desktop_.press(QStringLiteral("ctrl+f"));
  ASSERT_TRUE(tree_->waitFor([](const AccessibleNode& n) { return n.focused() && named(n, QStringLiteral("Localizar")); }, 5000))
      << "Ctrl+F did not reach the find field; the focus is on " << tree_->focused().describe().toStdString();
  desktop_.type(lot);
  desktop_.press(QStringLiteral("Return"));
  const QString marked = QStringLiteral("\"%1\" marcado").arg(lot);
  EXPECT_TRUE(tree_->waitFor(
      [&](const AccessibleNode& n) {
        return named(n, QStringLiteral("Página do relatório")) && n.description().contains(marked);
      },
      15000))
      << "the find did not mark " << lot.toStdString() << "; the page reads "
      << tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Página do relatório")); })
             .describe()
             .toStdString();

  // 8. Ctrl+Enter on the lot found opens the orders that drew on it, in a window of its own whose
  // "Voltar" (Esc) goes back.
  desktop_.press(QStringLiteral("ctrl+Return"));
  AccessibleNode detail = tree_->waitFor(
      [&](const AccessibleNode& n) {
        return n.name() == QStringLiteral("Visualização - ") + perda + QStringLiteral(" (detalhe)");
      },
      30000);
  ASSERT_TRUE(detail) << "the lot's line did not open; the focus is on " << tree_->focused().describe().toStdString() << "\n"
                      << shellOutput();
  ASSERT_TRUE(desktop_.focusWindow(QStringLiteral("\\(detalhe\\)$")));
  EXPECT_TRUE(tree_->waitFor([](const AccessibleNode& n) { return named(n, QStringLiteral("Voltar")) && n.showing(); }, 5000));
  if (const QByteArray shots = qgetenv("ERP_SCREENSHOT_DIR"); !shots.isEmpty())
    desktop_.saveScreenshot(QRect(0, 0, 1000, 760),
                            QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("detalhe-lote.png")));
  desktop_.press(QStringLiteral("Escape"));
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    gone = !tree_->waitFor([](const AccessibleNode& n) { return n.name().endsWith(QStringLiteral("(detalhe)")) && n.showing(); },
                           100);
  }
  EXPECT_TRUE(gone) << "Voltar did not close the detail";
}

}  // namespace
