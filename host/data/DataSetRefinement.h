#pragma once

#include <QString>
#include <QStringList>

// What a search list asks of its rows: those whose text columns hold a text, letter case and
// accents ignored, in the order of one column. A query data set answers it in the database
// (the order from an index, the rows read as the list scrolls); fields are named, never written
// as SQL, and only the columns of the query's own select list are accepted.
struct DataSetRefinement {
  QString text;             // empty: every row
  QStringList matchFields;  // the columns searched for text
  QString orderField;       // empty: the query's own order
  bool descending = false;

  bool isEmpty() const { return text.isEmpty() && orderField.isEmpty(); }
  bool operator==(const DataSetRefinement&) const = default;
};
