#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <variant>

// A report definition file: one report layout of a report code. The base report screen lists the
// titles; the report designer dialog hands the declared parameters to the screen before a run.
// The file format is described in docs/reports.md.
enum class ReportParamType { String, DateTime, Float, Integer };

struct ReportParamDecl {
  QString name;  // as the report's SQL names it, without the colon: P_CDFILIAL
  ReportParamType type = ReportParamType::String;
  // A branch list ("0001,0003"): each code becomes a bound placeholder of its own where the SQL
  // names the parameter, so the list is never part of the SQL text.
  bool isList = false;
};

struct ReportLoadError {
  QString file;
  int line = 0;  // 1-based; 0 when the error concerns the whole file
  QString message;
  QString toString() const;  // "file:line: message"
};

enum class ReportOrientation { Portrait, Landscape };

// Where the rows come from: a query on the client's shared connection, or a data set of the
// screen (the ABC curve, which the application server computes).
struct ReportSource {
  enum class Kind { Sql, DataSet };
  Kind kind = Kind::Sql;
  QString dataSetName;                  // DataSet: the screen's data source, e.g. dtsCurvaQtde
  QString sql;                          // the general text, run where no dialect text exists
  QMap<QString, QString> sqlByDialect;  // by sqlDialectName(): SQLite, InterBase, PostgreSQL
};

// One line of the applied filters that every page and every output shows. Operands name a
// declared parameter or, for reports read from a data set, a field of the first row.
struct ReportFilter {
  enum class Kind {
    AllOrList,  // all-flag and branch list: "Todas" or the codes
    Range,      // two bounds, each possibly empty
    Value,      // one value, empty meaning no restriction
  };
  QString label;
  Kind kind = Kind::Value;
  QStringList operands;
};

// A field the renderer computes from two others: 100 × numerator ÷ denominator, zero when the
// denominator is zero. A total of it is the same ratio over the totals of its two fields.
struct ReportComputed {
  QString name;
  QString numerator;
  QString denominator;
};

enum class ColumnFormat { Text, Integer, Number, Date };
enum class ColumnTotal { None, Sum, Count, Ratio };

struct ReportColumn {
  QString field;
  QString caption;
  int width = 10;  // relative: the columns share the printable width in proportion
  ColumnFormat format = ColumnFormat::Text;
  int decimals = 0;  // Number
  ColumnTotal total = ColumnTotal::None;
};

// Counts and totals per distinct value of a field (the ABC classes), below a group or the report.
struct ReportBreakdown {
  QString field;  // empty: none
  QString label;  // template; {count} is the number of rows of that value
};

struct ReportGroup {
  QString name;
  QStringList keys;  // a new group starts when any key changes
  QString header;    // templates: {FIELD} is the field's value, formatted by its column
  QString footer;
  QStringList totals;  // the columns whose totals the footer shows; empty: every column with a total
  ReportBreakdown breakdown;
};

struct ReportSummary {
  bool present = false;
  QString label;
  QStringList totals;  // as for a group
  ReportBreakdown breakdown;
};

// A Pareto chart: bars of the value per row in the rows' order, the cumulative share as a line
// and the classes as shaded bands. Drawn after the footer of its group, or after the summary.
struct ReportChart {
  bool present = false;
  QString group;  // empty: one chart over the whole report
  QString valueField;
  QString classField;
  QString title;  // template
};

struct ReportLayout {
  ReportOrientation orientation = ReportOrientation::Portrait;
  QList<ReportFilter> filters;
  QList<ReportComputed> computed;
  QList<ReportColumn> columns;
  QList<ReportGroup> groups;  // outermost first
  ReportSummary summary;
  ReportChart chart;
};

struct ReportDefinition {
  QString filePath;
  QString code;   // report code, e.g. MAV714
  QString title;  // the name listed in the report combo
  QList<ReportParamDecl> params;
  ReportSource source;
  ReportLayout layout;

  const ReportParamDecl* param(const QString& name) const;
  // Reads one definition file; the error names the file, the line and what is wrong.
  static std::variant<ReportDefinition, ReportLoadError> load(const QString& filePath, const QString& code);
};

// The report definitions of one report code in the reports folder: <folder>/<code>/*.rpt,
// ordered by title. Files that fail to parse are reported in errors and left out.
struct ReportCatalog {
  bool folderFound = false;
  QList<ReportDefinition> definitions;
  QList<ReportLoadError> errors;

  static ReportCatalog scan(const QString& reportsFolder, const QString& reportCode);
  const ReportDefinition* byTitle(const QString& title) const;
};
