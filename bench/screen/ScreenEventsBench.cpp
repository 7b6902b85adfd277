// Events of the filter screen over a company database of a million products, each timed on its
// own, beside the same work done without the screen: the report combo's repaint with a change of
// configuration against a plain combo's repaint, and leaving a product code against the same
// look-up statement run directly.
#include "Cli_mav71400.h"
#include "DemoData.h"
#include "EventGuard.h"
#include "HostSettings.h"
#include "ScriptedPrompts.h"
#include "TDBPicture.h"
#include "THostApplication.h"
#include "TdtmDBGeral.h"
#include "TestDatabases.h"
#include "TfrmProducaoGeral.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

namespace {

// Builds a temporary SQLite database, points the settings and the shared data module at it, and
// only then creates the screen, which works through both. Four series of events go through
// measure: a plain combo, the screen's combo, a direct statement and the screen's exit handler.
// Each screen series uses the same texts or codes as its plain partner, so the printed ratios show
// what the screen adds.
struct Figures {
  double medianMs;
  double p99Ms;
};

// Every event has its own timer, and its index lets the caller vary the work. For 2000 events the
// sorted times at index 1000 and 1980 become the median and the 99th percentile. At least one
// event is needed.
Figures measure(int events, const std::function<void(int)>& event) {
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(events));
  for (int i = 0; i < events; ++i) {
    QElapsedTimer t;
    t.start();
    event(i);
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)]};
}

void print(const char* name, Figures f) {
  QTextStream(stdout) << QStringLiteral("%1  median %2 ms  p99 %3 ms\n")
                             .arg(QString::fromLatin1(name), -34)
                             .arg(f.medianMs, 0, 'f', 3)
                             .arg(f.p99Ms, 0, 'f', 3);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  Prompts::install(std::make_unique<ScriptedPrompts>());
  const int products = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 1000000;
  const int events = 2000;

  TestDatabases::Content content;
  content.size = DemoData::Size{3, products, 10, 10};
  QTextStream(stdout) << "loading " << products << " products...\n";
  auto database = TestDatabases::TestDatabase::create(DatabaseProfile::Engine::SQLite, content);
  QTemporaryDir dir;
  // The path is set before the first use of settings(), so the values below go to a file in the
  // temporary directory and not to the user's own settings.
  HostSettings::setPath(dir.filePath(QStringLiteral("host.ini")));
  HostSettings::settings().setValue(QStringLiteral("Reports/Folder"), QStringLiteral(ERP_BENCH_SOURCE_DIR "/reports"));
  HostSettings::settings().setValue(QStringLiteral("AppServer/Port"), 1);
  HostSettings::settings().setValue(QStringLiteral("AppServer/DeadlineMs"), 200);
  dtmDBGeral().setProfile(database->profile());

  Cli_mav71400::initialization();
  // frmProducaoGeral is dereferenced on the next line, so the form must have been created by then.
  CriaProdGeral();
  TfrmProducaoGeral& screen = *frmProducaoGeral;

  // Last-level codes to look up, and as many that do not exist.
  QStringList codes;
  {
    QSqlQuery q(database->db());
    q.exec(QStringLiteral("SELECT CDARVPROD FROM PRODUTO WHERE CDNVPRODUTO = '3'"));
    while (q.next()) codes << q.value(0).toString();
  }
  // A fixed seed gives the same order on each run with the same library, and shuffling keeps the
  // look-ups from walking through the codes in sequence.
  std::mt19937 random(7);
  std::shuffle(codes.begin(), codes.end(), random);
  const QString levels = QString::number(Norvane::DBPictObj(ptProduto)->GetTtNiveis());
  // Odd events take a stored code; even ones replace the last character by X, so "1234" becomes
  // "123X". The result depends only on the index, so the direct and the screen series look up the
  // same codes in the same order.
  auto codeOf = [&](int i) { return i % 2 ? codes.at(i % codes.size()) : codes.at(i % codes.size()).chopped(1) + u'X'; };

  const QStringList reports = {QStringLiteral("Curva ABC de Consumo na Produção"), QStringLiteral("Consumo x Perda na Produção"),
                               QStringLiteral("Consumo de Matéria Prima por Filial")};
  QComboBox plain;
  plain.addItems(reports);
  // grab renders the whole widget, so both combos need the same size for their repaints to be
  // comparable.
  plain.resize(screen.cbbReportNames->size());
  const Figures plainPaint = measure(events, [&](int i) {
    // Stepping through the three reports makes each event differ from the one before, so the combo
    // does not just repaint an unchanged choice.
    plain.setCurrentIndex(i % 3);
    plain.grab();
  });
  const Figures screenPaint = measure(events, [&](int i) {
    // The entry is found by its text, as the screen's list need not have the order of reports.
    screen.cbbReportNames->setCurrentIndex(screen.cbbReportNames->findText(reports.at(i % 3)));
    screen.cbbReportNames->grab();
  });

  QSqlDatabase direct = database->db();
  const QString statement =
      QStringLiteral("SELECT NMPRODUTO FROM PRODUTO WHERE CDARVPROD = ? AND CDNVPRODUTO = NVL(?, CDNVPRODUTO)");
  // The query is built and prepared inside the timed part, so each event pays for compiling the
  // statement as well as for running it.
  const Figures directLookup = measure(events, [&](int i) {
    QSqlQuery q(direct);
    q.prepare(statement);
    q.addBindValue(codeOf(i));
    q.addBindValue(levels);
    q.exec();
    q.next();
  });
  const Figures screenExit = measure(events, [&](int i) {
    screen.medProdIni->setText(codeOf(i));
    // The handler is called directly, without moving the focus, so the time holds the handler, its
    // guard and the setting of the text.
    EventGuard::run("medProdIniExit", [&] { screen.medProdIniExit(screen.medProdIni); });
  });

  QTextStream(stdout) << "events: " << events << " of each, " << products << " products\n";
  print("plain combo repaint", plainPaint);
  print("screen combo repaint + configuration", screenPaint);
  print("direct look-up statement", directLookup);
  print("screen product-code exit", screenExit);
  // Each ratio divides the screen's figure by its partner's: 3 ms against 2 ms prints 1.50.
  QTextStream(stdout) << QStringLiteral("repaint: screen / plain median %1\nexit: screen / direct median %2, p99 %3\n")
                             .arg(screenPaint.medianMs / plainPaint.medianMs, 0, 'f', 2)
                             .arg(screenExit.medianMs / directLookup.medianMs, 0, 'f', 2)
                             .arg(screenExit.p99Ms / directLookup.p99Ms, 0, 'f', 2);
  // The forms go first, while the data module they work through is still open.
  Application().destroyForms();
  dtmDBGeral().close();
  return 0;
}
