#pragma once

#include "ReportDefinition.h"
#include "ReportParams.h"
#include "SqlDialect.h"

#include <QString>
#include <QVariantList>

// A report's query ready to run: the text of the connection's dialect with every :P_NAME turned
// into a "?" placeholder (a branch list into one placeholder per code) and the values to bind in
// placeholder order. No value ever becomes part of the text.
struct PreparedSql {
  QString text;
  QVariantList values;
};

namespace SqlStatement {
// Throws ReportError when the report has no text for the dialect or a value does not fit its
// declared type.
PreparedSql prepare(const ReportDefinition& definition, const TReportParams& params, SqlDialect dialect);
}  // namespace SqlStatement
