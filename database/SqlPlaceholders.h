#pragma once

#include <QString>

// Positional placeholders for an IN list or a row of values: the one way every statement of the
// product writes them, on every engine.
namespace SqlPlaceholders {
// "?, ?, ?" for a count of three; count is at least one ("IN ()" is no SQL).
QString list(qsizetype count);
}  // namespace SqlPlaceholders
