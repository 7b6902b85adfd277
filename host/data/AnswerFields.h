#pragma once

#include "AnswerColumns.h"

#include <span>

class TDataSet;
class TField;

// The persistent fields of a client data set for the columns of a remote answer: a string field
// of the column's size, a float field, a date-time field; integers load into float fields, as
// the platform's data sets hold them.
TField* addAnswerField(TDataSet& data, const AnswerColumn& column);
void addAnswerFields(TDataSet& data, std::span<const AnswerColumn> columns);
