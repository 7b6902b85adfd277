#pragma once

#include "BranchSelection.h"
#include "DataPacket.h"

#include <QSqlDatabase>

#include <optional>

// The stock lots of the chosen branches: every lot, or only those with one lot number. The
// answer has the fields NRLOTEESTQ, NRSUBLOTE and CDFILIAL, ordered by lot, sub-lot and branch.
namespace LotQuery {
constexpr int kLotChars = 20;

DataPacket run(QSqlDatabase& db, const BranchSelection& branches, const std::optional<QString>& lotNumber);
DataPacket emptyAnswer();
}  // namespace LotQuery
