#pragma once

#include "ScreenWithServer.h"

#include <QString>

#include <ostream>

// The screen over the real server, driven the way a user drives it, for the fault tables: the
// filters are typed once, a fault is brought about, the same action runs again, the fault is
// mended and the action runs a third time on the same screen.
class ScreenUnderFault : public ScreenWithServer {
 protected:
  // What the user does that reaches the server.
  enum class Action {
    LotCheck,   // starts the loss report with a lot typed: GetLote checks it first
    LotSearch,  // the lot search button: GetLote lists the lots
    AbcCurve,   // starts the ABC report: GetCurvaQtde computes it
  };

  struct Outcome {
    QString message;    // the last error the user was shown, empty when none
    QStringList shown;  // everything the user was shown, for the failure output
    qint64 elapsedMs = 0;
    bool produced = false;  // the report was written, or the search filled the lot in
  };

  // Every filter as the user left it.
  struct Filters {
    QString report, dtIni, dtFin, conIni, conFin, prodIni, prodFin, lot, branches;
    bool branchList = false;
    bool operator==(const Filters&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Filters& f) { return out << f.shown(); }
    std::string shown() const;
  };

  // The real report engine writes the report, so a run that got through is a real PDF.
  void SetUp() override;
  void TearDown() override;
  int deadlineMs() const override { return 1500; }
  // The longest the user may wait for the answer to a failed call.
  qint64 messageBoundMs() const { return deadlineMs() + 1000; }

  // Chooses the action's report and types every filter it offers.
  void typeFilters(Action action);
  Filters filters();
  // Runs the action through the control the user would click; nothing escapes it.
  Outcome run(Action action);
  // The start of every fault row: types the filters and runs the action once with nothing wrong,
  // which must succeed. Gives the filters as typed. Call under ASSERT_NO_FATAL_FAILURE.
  void typeFiltersAndSucceedOnce(Action action, Filters* typed);

  // The checks of a fault row on an outcome: a message in time that holds the expected words,
  // and the filters unchanged.
  void expectRefused(const Outcome& outcome, const QString& expected, const Filters& typed);

  static const char* actionName(Action action);
};
