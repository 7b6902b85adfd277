/*
 * Plays one user action on the screen and records what came of it. A test first calls
 * typeFiltersAndSucceedOnce, which types the filters, copies them and proves the action works;
 * after bringing about a fault it calls run again and hands the outcome to expectRefused. The
 * prompts object links these steps: it holds the answers to coming dialogs and the messages shown,
 * and run clears it first so that nothing from an earlier run counts.
 */
#include "FaultScreen.h"

#include "EventGuard.h"
#include "ReportEngine.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

std::string ScreenUnderFault::Filters::shown() const {
  const QStringList parts{report,  dtIni,   dtFin, conIni,   conFin,
                          prodIni, prodFin, lot,   branches, branchList ? QStringLiteral("lista") : QStringLiteral("todas")};
  return parts.join(QStringLiteral(" | ")).toStdString();
}

void ScreenUnderFault::SetUp() {
  // The report engine is installed before the base class sets up; TearDown goes the other way
  // round, base class first.
  ReportEngine::install();
  ScreenWithServer::SetUp();
}

void ScreenUnderFault::TearDown() {
  ScreenWithServer::TearDown();
  ReportRunnerRegistry::install(nullptr);
}

const char* ScreenUnderFault::actionName(Action action) {
  switch (action) {
    case Action::LotCheck: return "lot check";
    case Action::LotSearch: return "lot search";
    case Action::AbcCurve: return "ABC report";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new action lacks its name.
  return "?";
}

void ScreenUnderFault::typeFilters(Action action) {
  auto& s = screen();
  // Both lot actions share the loss report and the same filters; only the ABC curve differs.
  const bool abc = action == Action::AbcCurve;
  selectReport(abc ? QStringLiteral("Curva ABC de Consumo na Produção") : QStringLiteral("Consumo x Perda na Produção"));
  if (abc) {
    // The loss reports take no start dates; the ABC report wants them.
    s.depDtIni->setText(QStringLiteral("01/01/2026"));
    s.depDtFin->setText(QStringLiteral("31/12/2026"));
  }
  s.depConIni->setText(QStringLiteral("01/03/2026"));
  s.depConFin->setText(QStringLiteral("31/03/2026"));
  s.medProdIni->setText(QStringLiteral("1.01.001"));
  s.medProdFin->setText(QStringLiteral("2.01.001"));
  s.rbtLista->click();
  (*prompts_)->keyAnswers = {QStringList{QStringLiteral("0001")}};
  // The answer '0001' is queued above because the handler asks for the branches during this call.
  s.btnFilialClick(s.btnFilial);
  if (!abc) s.medNrLoteEstq->setText(QStringLiteral("L-100"));
  (*prompts_)->clear();
}

ScreenUnderFault::Filters ScreenUnderFault::filters() {
  auto& s = screen();
  // The values follow the declaration order of Filters. Nearly all are strings, so two swapped
  // entries would still compile.
  return {s.cbbReportNames->currentText(),
          s.depDtIni->text(),
          s.depDtFin->text(),
          s.depConIni->text(),
          s.depConFin->text(),
          s.medProdIni->text(),
          s.medProdFin->text(),
          s.medNrLoteEstq->text(),
          stListaFil,
          s.rbtLista->isChecked()};
}

ScreenUnderFault::Outcome ScreenUnderFault::run(Action action) {
  auto& s = screen();
  (*prompts_)->clear();
  const QString pdf = dir_.filePath(QStringLiteral("relatorio.pdf"));
  // A PDF left by the previous run would make a refused report look produced, since success is
  // judged by the file's existence.
  QFile::remove(pdf);
  Outcome outcome;
  QElapsedTimer clock;
  clock.start();
  if (action == Action::LotSearch) {
    // The search dialog offers the lots only when the server answered.
    const size_t offered = (*prompts_)->searches.size();
    (*prompts_)->rowAnswers = {0};
    s.btpNrLoteEstq->click();
    // A search counts as produced when one more dialog was recorded than before the click; row
    // answer 0 picks its first row.
    outcome.produced = (*prompts_)->searches.size() > offered;
  } else {
    // As the export menu runs it: inside the event guard, to a file.
    EventGuard::run("rpddPadrao", [&] { s.runSelectedReport(ReportOutput::Pdf, pdf); });
    outcome.produced = QFile::exists(pdf);
  }
  outcome.elapsedMs = clock.elapsed();
  outcome.message = (*prompts_)->lastError();
  for (const auto& shown : (*prompts_)->shown) outcome.shown << shown.text;
  return outcome;
}

void ScreenUnderFault::typeFiltersAndSucceedOnce(Action action, Filters* typed) {
  typeFilters(action);
  *typed = filters();
  // The filters were copied before this run, so a later comparison also catches a filter that the
  // successful run changed.
  const Outcome outcome = run(action);
  ASSERT_TRUE(outcome.produced) << outcome.shown.join(u'\n').toStdString();
}

void ScreenUnderFault::expectRefused(const Outcome& outcome, const QString& expected, const Filters& typed) {
  EXPECT_FALSE(outcome.produced);
  // The expected words may stand anywhere in the message.
  EXPECT_NE(outcome.message.indexOf(expected), -1)
      << "shown: [" << outcome.message.toStdString() << "]\nexpected to hold: [" << expected.toStdString() << "]";
  // With the deadline of 1500 ms the bound is 2500 ms.
  EXPECT_LE(outcome.elapsedMs, messageBoundMs());
  EXPECT_EQ(filters(), typed);
  // The figure of the row for the reliability notes: how long the user waited, and for what.
  std::printf("[  FAULT   ] %5lld ms  %s\n", static_cast<long long>(outcome.elapsedMs), qPrintable(outcome.message));
}
