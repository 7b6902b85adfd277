#include "LotQuery.h"

#include "AnswerColumns.h"
#include "SqlPlaceholders.h"
#include "SqlRun.h"

#include <algorithm>
#include <tuple>

namespace {
struct Lot {
  QString lot, subLot, branch;
  bool operator<(const Lot& o) const { return std::tie(lot, subLot, branch) < std::tie(o.lot, o.subLot, o.branch); }
};
}  // namespace

DataPacket LotQuery::emptyAnswer() { return AnswerColumns::emptyPacket(AnswerColumns::lot); }

DataPacket LotQuery::run(StatementCache& statements, const BranchSelection& branches, const std::optional<QString>& lotNumber) {
  DataPacket packet = emptyAnswer();
  // A number longer than the column cannot be stored, so it names no lot; binding it would make
  // Firebird refuse the text for the column's type instead.
  if (lotNumber && lotNumber->size() > kLotChars) return packet;
  const QStringList codes = branches.bindableCodes();
  if (!branches.all && codes.isEmpty()) return packet;

  QString sql = QStringLiteral("SELECT NRLOTEESTQ, NRSUBLOTE, CDFILIAL FROM LOTEESTQ WHERE 1 = 1");
  QVariantList values;
  if (!branches.all) {
    sql += QStringLiteral(" AND CDFILIAL IN (%1)").arg(SqlPlaceholders::list(codes.size()));
    for (const QString& code : codes) values << code;
  }
  if (lotNumber) {
    sql += QStringLiteral(" AND NRLOTEESTQ = ?");
    values << *lotNumber;
  }
  const StatementCache::Run run =
      runCached(statements, sql, values, QStringLiteral("stock lots"), QStringLiteral("os lotes de estoque"));
  QSqlQuery& query = run.query();
  std::vector<Lot> lots;
  while (query.next()) {
    Lot lot{query.value(0).toString(), query.value(1).toString(), query.value(2).toString()};
    // Firebird ignores trailing blanks when it compares texts; the number must match as typed.
    if (lotNumber && lot.lot != *lotNumber) continue;
    lots.push_back(std::move(lot));
  }
  checkFetched(query, QStringLiteral("stock lots"), QStringLiteral("os lotes de estoque"));
  // Sorted here by character codes, so every engine gives the same order whatever its collation.
  std::sort(lots.begin(), lots.end());
  PacketColumn& lotColumn = packet.columns[0];
  PacketColumn& subLotColumn = packet.columns[1];
  PacketColumn& branchColumn = packet.columns[2];
  for (Lot& lot : lots) {
    lotColumn.texts.append(std::move(lot.lot));
    subLotColumn.texts.append(std::move(lot.subLot));
    branchColumn.texts.append(std::move(lot.branch));
  }
  packet.rowCount = static_cast<qsizetype>(lots.size());
  return packet;
}
