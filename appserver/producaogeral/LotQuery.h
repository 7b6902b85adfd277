#pragma once

#include "AnswerColumns.h"
#include "BranchSelection.h"
#include "DataPacket.h"

#include <QSqlDatabase>

#include <optional>

// The stock lots of the chosen branches: every lot, or only those with one lot number. The
// answer has the columns of AnswerColumns::lot, ordered by lot, sub-lot and branch.
namespace LotQuery {
constexpr int kLotChars = AnswerColumns::lot[0].size;

DataPacket run(QSqlDatabase& db, const BranchSelection& branches, const std::optional<QString>& lotNumber);
DataPacket emptyAnswer();
}  // namespace LotQuery
