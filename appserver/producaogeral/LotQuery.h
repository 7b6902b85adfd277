#pragma once

#include "AnswerColumns.h"
#include "BranchSelection.h"
#include "DataPacket.h"
#include "StatementCache.h"

#include <optional>

// The stock lots of the chosen branches: every lot, or only those with one lot number. The
// answer has the columns of AnswerColumns::lot, ordered by lot, sub-lot and branch.
// Runs on the connection's prepared statements, one per count of branches.
namespace LotQuery {
constexpr int kLotChars = AnswerColumns::lot[0].size;

DataPacket run(StatementCache& statements, const BranchSelection& branches, const std::optional<QString>& lotNumber);
DataPacket emptyAnswer();
}  // namespace LotQuery
