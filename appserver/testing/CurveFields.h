#pragma once

#include "AnswerColumns.h"
#include "AnswerFields.h"
#include "TClientDataSet.h"

// cdsCurvaQtde's fields as the screen declares them, for the tests and the benchmarks that load
// GetCurvaQtde's answer the way the screen does.
inline void addCurveFields(TClientDataSet& cds) { addAnswerFields(cds, AnswerColumns::curve); }
