#pragma once

#include "ReportDefinition.h"

#include <QByteArray>
#include <QString>

#include <variant>

// The reader of the line-based definition format (docs/reports.md). Every error names the line
// and what is wrong, in Portuguese, since the base screen shows it to whoever edits the files.
namespace ReportDefinitionParser {
std::variant<ReportDefinition, ReportLoadError> parse(const QByteArray& content, const QString& filePath, const QString& code);
}
