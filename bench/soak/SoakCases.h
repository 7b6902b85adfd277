#pragma once

#include "DataPacket.h"
#include "TNetConnection.h"
#include "TestDatabases.h"

#include <QString>
#include <QStringList>

#include <vector>

// The calls of the soak run and their right answers, worked out once before any client starts.
// Lot checks are answered from the LOTEESTQ rows read in full; ABC curves are computed by the
// module in this process over its own connection, and the widest one is checked against the
// engine's own sum of the consumption.
namespace SoakCases {

struct LotCase {
  QString branches;  // as the screen sends it: spaces, repeats
  QString lot;
  QString branchesBack;  // the normal form the server hands back
  QStringList rows;      // "lot|sub-lot|branch", in the server's order
};

struct CurveCase {
  QString name;
  QList<OleVariant> arguments;  // the ten of GetCurvaQtde; 4 to 6 go by reference
  DataPacket answer;
  QString branchesBack;  // argument 6 after the call
};

struct Cases {
  std::vector<LotCase> lots;
  std::vector<CurveCase> curves;
  qint64 consumptionRows = 0;
};

// Throws std::runtime_error when the database cannot be read or the in-process answers disagree
// with the engine.
Cases prepare(const TestDatabases::TestDatabase& database);

// What is wrong with an answer, or an empty text when it is right.
QString checkLot(TNetConnection& link, const LotCase& c);
QString checkCurve(TNetConnection& link, const CurveCase& c);

}  // namespace SoakCases
