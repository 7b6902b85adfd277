/*
 * Builds requests with known answers and later compares a server's replies with them. prepare
 * reads the branches first, since both kinds of request are made from them, then fills in the
 * curve answers and tests the first one against plain SQL; a failure on that path throws. checkLot
 * and checkCurve instead return a text saying what differs, and let exceptions from the link pass
 * to the caller. They take their case as const and copy what the server may write to, so client
 * threads can share one set of cases.
 */
#include "SoakCases.h"

#include "ModuleRegistry.h"
#include "RemoteDataModule.h"
#include "ServerSettings.h"
#include "TDateTime.h"
#include "WorkerDatabase.h"
#include "rdmProducaoGeral.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace SoakCases {
namespace {
[[noreturn]] void fail(const QString& why) { throw std::runtime_error(why.toStdString()); }

// The query comes back positioned before its first row, so callers must call next() before
// value(). Forward-only has to be set before exec to take effect, and lets the driver avoid
// caching rows already passed.
QSqlQuery select(const QSqlDatabase& db, const QString& sql) {
  QSqlQuery q(db);
  q.setForwardOnly(true);
  if (!q.exec(sql)) fail(QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
  return q;
}

struct LotRow {
  QString branch, lot, subLot;
};

std::vector<LotCase> lotCases(const QSqlDatabase& db, const QStringList& branches) {
  // Indexed by lot number so that each expected answer costs one look-up instead of a pass over
  // the whole table.
  std::map<QString, std::vector<LotRow>> byNumber;
  std::vector<LotRow> all;
  for (QSqlQuery q = select(db, QStringLiteral("SELECT CDFILIAL, NRLOTEESTQ, NRSUBLOTE FROM LOTEESTQ")); q.next();) {
    all.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    byNumber[all.back().lot].push_back(all.back());
  }
  if (all.empty()) fail(QStringLiteral("the database has no lots"));
  // An empty list of codes means no filter by branch, which is how the "T" case below is answered.
  // An unknown lot gives an empty list, not a failure.
  auto expected = [&](const QStringList& codes, const QString& lot) {
    std::vector<LotRow> found;
    if (const auto it = byNumber.find(lot); it != byNumber.end())
      for (const LotRow& r : it->second)
        if (codes.isEmpty() || codes.contains(r.branch)) found.push_back(r);
    // By lot, sub-lot and branch, by character codes.
    std::sort(found.begin(), found.end(), [](const LotRow& a, const LotRow& b) {
      return std::tie(a.lot, a.subLot, a.branch) < std::tie(b.lot, b.subLot, b.branch);
    });
    // The order is part of the expected answer: checkLot compares the two lists position by
    // position.
    QStringList rows;
    for (const LotRow& r : found) rows << QStringLiteral("%1|%2|%3").arg(r.lot, r.subLot, r.branch);
    return rows;
  };

  // Lots spread over the table, each asked four ways: its own branch, every branch, a list with
  // blanks and repeats, and a number that is not there.
  std::vector<LotCase> cases;
  // With 1000 lots the step is 15, and the limit of 256 cases stops the loop after 64 lots, at row
  // 945. Below 64 lots the quotient is 0; the minimum of 1 keeps the loop moving and i / step
  // defined.
  const size_t step = std::max<size_t>(all.size() / 64, 1);
  for (size_t i = 0; i < all.size() && cases.size() < 256; i += step) {
    const LotRow& r = all[i];
    // i / step numbers the sampled lots 0, 1, 2 and so on, so three branches are taken in turn as
    // 0, 1, 2, 0. Using i itself could stay on one branch when the step is a multiple of their
    // count.
    const QString other = branches.at(static_cast<qsizetype>((i / step) % static_cast<size_t>(branches.size())));
    // The normal form keeps the first appearance of each code. With other "02" and own branch
    // "01", the list " 02 , 01,02" becomes "02,01"; if both are "01", just "01" is left.
    const QStringList pair = other == r.branch ? QStringList{r.branch} : QStringList{other, r.branch};
    cases.push_back({r.branch, r.lot, r.branch, expected({r.branch}, r.lot)});
    cases.push_back({QStringLiteral("T"), r.lot, QStringLiteral("T"), expected({}, r.lot)});
    cases.push_back({QStringLiteral(" %1 , %2,%1").arg(other, r.branch), r.lot, pair.join(u','), expected(pair, r.lot)});
    // The empty answer is written down, not looked up, so it relies on no stored lot number being
    // another one with "-X" added.
    cases.push_back({other, r.lot + QStringLiteral("-X"), other, {}});
  }
  return cases;
}

TDateTime day(int year, int month, int dayOfMonth) { return DateTimeConv::fromDate(QDate(year, month, dayOfMonth)); }

// The request without filters must stay first, because prepare hands the front one to crossCheck,
// whose SQL has no filter either. The two empty members at the end of each entry are filled in by
// computeCurves.
std::vector<CurveCase> curveRequests(const QStringList& branches) {
  const QString first = branches.constFirst(), last = branches.constLast();
  const OleVariant noDate = OleVariant::date(0), none{QString()}, all{QStringLiteral("T")};
  auto text = [](const QString& t) { return OleVariant(t); };
  return {
      {QStringLiteral("every branch, every order"),
       {noDate, noDate, none, none, all, none, all, noDate, noDate, text(first)},
       {},
       {}},
      {QStringLiteral("a list of two branches, orders started in 2023"),
       {OleVariant::date(day(2023, 1, 1)), OleVariant::date(day(2023, 12, 31)), none, none, none,
        text(QStringLiteral(" %1 , %2 ").arg(last, first)), all, noDate, noDate, text(first)},
       {},
       {}},
      {QStringLiteral("every branch, completed in 2024, products 2 to 4"),
       {noDate, noDate, text(QStringLiteral("2")), text(QStringLiteral("4")), all, none, none, OleVariant::date(day(2024, 1, 1)),
        OleVariant::date(day(2024, 12, 31)), text(first)},
       {},
       {}},
      {QStringLiteral("the processing branch alone"),
       {noDate, noDate, none, none, none, none, all, noDate, noDate, text(last)},
       {},
       {}},
  };
}

// Positions count from 0. checkCurve spells out the same positions 4, 5 and 6, so a change of the
// signature has to be made in both places.
constexpr int kFirstByRef = 4, kLastByRef = 6;

// The module answers each request in this process, on a connection of its own.
void computeCurves(const TestDatabases::TestDatabase& database, std::vector<CurveCase>& curves) {
  ServerSettings settings;
  settings.database = database.profile();
  WorkerDatabase connection(database.profile(), QStringLiteral("soak-expected-curves"), 600000);
  const ModuleContext context{connection, settings};
  rdmProducaoGeral module(context);
  for (CurveCase& c : curves) {
    Wire::Call call{1, QStringLiteral("GetCurvaQtde"), {}};
    for (int i = 0; i < c.arguments.size(); ++i) call.arguments.push_back({c.arguments[i], i >= kFirstByRef && i <= kLastByRef});
    Wire::Reply reply = dispatch(rdmProducaoGeral::kServerName, module, call);
    // Stopping here keeps a fault or a value of another type from becoming the answer that clients
    // are measured against.
    if (!reply.result.isPacket()) fail(QStringLiteral("the curve \"%1\" computed in process is no data packet").arg(c.name));
    c.answer = reply.result.toPacket();
    // Read after dispatch, because the list is handed back in the call's own argument.
    c.branchesBack = call.arguments[5].value.toText();
  }
}

// The widest curve against the engine's own count of groups and sum of the quantity.
void crossCheck(const QSqlDatabase& db, const CurveCase& widest) {
  // Inner joins leave out consumption without a matching order or product, so both figures below
  // cover only rows that have the two.
  const QString joins = QStringLiteral(
      " FROM CONSUMOOP C JOIN ORDEMPROD O ON O.CDFILIAL = C.CDFILIAL AND O.NRORDEMPROD = C.NRORDEMPROD"
      " JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO");
  QSqlQuery sum = select(db, QStringLiteral("SELECT SUM(C.QTCONSUMIDA)") + joins);
  // The outer COUNT counts groups, not consumption rows: five rows of one product in one branch
  // count as 1, just as they should make one row of the curve.
  QSqlQuery groups = select(db, QStringLiteral("SELECT COUNT(*) FROM (SELECT C.CDFILIAL, C.CDPRODUTO") + joins +
                                    QStringLiteral(" GROUP BY C.CDFILIAL, C.CDPRODUTO) G"));
  if (!sum.next() || !groups.next()) fail(QStringLiteral("the engine gave no sum of the consumption"));
  const PacketColumn* total = widest.answer.column(QStringLiteral("TOTAL"));
  if (!total) fail(QStringLiteral("the curve has no TOTAL"));
  double curveSum = 0;
  for (double v : total->numbers) curveSum += v;
  const double engineSum = sum.value(0).toDouble();
  // The row count must match exactly, while the sum may drift by a rounding share per row plus a
  // relative one. For 2000 rows summing to 5,000,000 that allows 0.002 + 0.005 = 0.007.
  if (widest.answer.rowCount != groups.value(0).toLongLong() ||
      std::abs(curveSum - engineSum) > 1e-6 * double(widest.answer.rowCount) + 1e-9 * std::abs(engineSum))
    fail(QStringLiteral("the curve \"%1\" has %2 rows summing to %3; the engine counts %4 groups summing to %5")
             .arg(widest.name)
             .arg(widest.answer.rowCount)
             .arg(curveSum, 0, 'f', 6)
             .arg(groups.value(0).toLongLong())
             .arg(engineSum, 0, 'f', 6));
}

// Compares exactly, numbers included, and in row and column order. The counts are checked first,
// which also keeps the index into got.columns within bounds.
QString packetDifference(const DataPacket& got, const DataPacket& want) {
  if (got.rowCount != want.rowCount) return QStringLiteral("%1 rows instead of %2").arg(got.rowCount).arg(want.rowCount);
  if (got.columns.size() != want.columns.size())
    return QStringLiteral("%1 fields instead of %2").arg(got.columns.size()).arg(want.columns.size());
  for (size_t i = 0; i < want.columns.size(); ++i) {
    const PacketColumn &g = got.columns[i], &w = want.columns[i];
    if (g.name != w.name || g.kind != w.kind || g.size != w.size) return QStringLiteral("field %1 is %2").arg(w.name, g.name);
    if (g.texts != w.texts || g.numbers != w.numbers || g.nulls != w.nulls)
      return QStringLiteral("the values of %1 differ").arg(w.name);
  }
  return {};
}
}  // namespace

Cases prepare(const TestDatabases::TestDatabase& database) {
  const QSqlDatabase db = database.db();
  QStringList branches;
  for (QSqlQuery q = select(db, QStringLiteral("SELECT CDFILIAL FROM FILIAL ORDER BY CDFILIAL")); q.next();)
    branches << q.value(0).toString();
  // The request for a list of two branches needs two different codes, and lotCases divides by the
  // number of branches.
  if (branches.size() < 2) fail(QStringLiteral("the database has fewer than two branches"));
  Cases cases;
  cases.lots = lotCases(db, branches);
  cases.curves = curveRequests(branches);
  // Has to run before crossCheck, which reads the answer stored here.
  computeCurves(database, cases.curves);
  crossCheck(db, cases.curves.front());
  QSqlQuery count = select(db, QStringLiteral("SELECT COUNT(*) FROM CONSUMOOP"));
  if (count.next()) cases.consumptionRows = count.value(0).toLongLong();
  return cases;
}

QString checkLot(TNetConnection& link, const LotCase& c) {
  // A copy, since the call writes the normal form back into it and the case itself must stay as it
  // was for the next check.
  QString list = c.branches;
  const OleVariant answer = link.AppServer().call(
      QStringLiteral("GetLote"), {NetArg::ref(list), NetArg::value(OleVariant(c.lot)), NetArg::value(OleVariant(QString()))});
  if (answer.isError()) return QStringLiteral("GetLote fault: ") + answer.errorMessage();
  if (!answer.isPacket()) return QStringLiteral("GetLote answered a %1").arg(answer.typeName());
  const DataPacket& packet = answer.toPacket();
  const PacketColumn *lot = packet.column(QStringLiteral("NRLOTEESTQ")), *sub = packet.column(QStringLiteral("NRSUBLOTE")),
                     *branch = packet.column(QStringLiteral("CDFILIAL"));
  // Columns are found by name, so their order in the packet is free, but all three must be there
  // before their texts are read.
  if (!lot || !sub || !branch) return QStringLiteral("GetLote answered without its fields");
  QStringList rows;
  for (qsizetype r = 0; r < packet.rowCount; ++r)
    rows << QStringLiteral("%1|%2|%3").arg(lot->texts[r], sub->texts[r], branch->texts[r]);
  // Both sides are built as lot, sub-lot and branch; a missing row, an extra one or a different
  // order all count as wrong.
  if (rows != c.rows)
    return QStringLiteral("GetLote(\"%1\", \"%2\"): %3 instead of %4").arg(c.branches, c.lot, rows.join(u';'), c.rows.join(u';'));
  if (list != c.branchesBack)
    return QStringLiteral("GetLote handed back the list \"%1\" instead of \"%2\"").arg(list, c.branchesBack);
  return {};
}

QString checkCurve(TNetConnection& link, const CurveCase& c) {
  // These locals receive what the server hands back, so they must live until after the call. Of
  // the three, the list is the one compared below.
  QString allBranches = c.arguments[4].toText(), list = c.arguments[5].toText(), allCompletion = c.arguments[6].toText();
  QList<NetArg> arguments;
  for (int i = 0; i < c.arguments.size(); ++i) {
    if (i == 4)
      arguments << NetArg::ref(allBranches);
    else if (i == 5)
      arguments << NetArg::ref(list);
    else if (i == 6)
      arguments << NetArg::ref(allCompletion);
    else
      arguments << NetArg::value(c.arguments[i]);
  }
  const OleVariant answer = link.AppServer().call(QStringLiteral("GetCurvaQtde"), arguments);
  if (answer.isError()) return QStringLiteral("GetCurvaQtde fault: ") + answer.errorMessage();
  if (!answer.isPacket()) return QStringLiteral("GetCurvaQtde answered a %1").arg(answer.typeName());
  // The expected packet came from the same module run in process, so even the last digit of a
  // number has to agree.
  if (const QString wrong = packetDifference(answer.toPacket(), c.answer); !wrong.isEmpty())
    return QStringLiteral("GetCurvaQtde (%1): %2").arg(c.name, wrong);
  if (list != c.branchesBack)
    return QStringLiteral("GetCurvaQtde handed back the list \"%1\" instead of \"%2\"").arg(list, c.branchesBack);
  return {};
}

}  // namespace SoakCases
