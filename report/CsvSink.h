#pragma once

#include "CompiledLayout.h"
#include "ReportHeading.h"
#include "ReportWalker.h"
#include "TotalsLines.h"

#include <QIODevice>
#include <QTextStream>

// The report as CSV for a spreadsheet set to Brazilian Portuguese: UTF-8 with a byte order mark,
// ";" between fields, decimal comma without thousands separators, dd/MM/yyyy dates. The title
// and the applied filters come first, then the column captions, the rows with their group
// lines and totals, and the summary.
class CsvSink : public ReportSink {
 public:
  CsvSink(const CompiledLayout& layout, const ReportHeading& heading, QIODevice& out);

  void groupHeader(int level, const Row& firstRow) override;
  void detail(const Row& row) override;
  void groupFooter(int level, const Row& lastRow, const Totals& totals) override;
  void summary(const Totals& totals) override;
  void finish();  // throws ReportError when the device failed

  // One field as written: quoted when needed, and a text a spreadsheet would take for a formula
  // is prefixed with an apostrophe.
  static QString field(const QString& text, bool fromData);

 private:
  void writeLine(const QStringList& fields);
  void writeTotals(const TotalsLine& line);

  const CompiledLayout& layout_;
  QIODevice& device_;
  QTextStream out_;
};
