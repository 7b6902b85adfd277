#pragma once

#include "Cell.h"
#include "ReportDefinition.h"
#include "ReportParams.h"
#include "RowSchema.h"

#include <QList>
#include <QPair>
#include <QString>

// The filters a run applied, as every output states them: the definition's [Filters] lines with
// the values the screen bound (or, for a report read from a data set, the first row's fields).
namespace AppliedFilters {
// firstRow may be null when the run found no rows; shown (the screen's filter values, for a
// parameter the run left unset) may be null.
QList<QPair<QString, QString>> describe(const ReportDefinition& definition, const TReportParams& params, const RowSchema& schema,
                                        const Row* firstRow, const TReportParams* shown = nullptr);
}  // namespace AppliedFilters
