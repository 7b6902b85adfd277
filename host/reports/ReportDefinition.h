#pragma once

#include <QList>
#include <QString>

// A report definition file: one report layout of a report code. The base report screen lists the
// titles; the report designer dialog hands the declared parameters to the screen before a run.
enum class ReportParamType { String, DateTime, Float, Integer };

struct ReportParamDecl {
  QString name;  // as the report's SQL names it, without the colon: P_CDFILIAL
  ReportParamType type = ReportParamType::String;
};

struct ReportLoadError {
  QString file;
  int line = 0;  // 1-based; 0 when the error concerns the whole file
  QString message;
  QString toString() const;  // "file:line: message"
};

struct ReportDefinition {
  QString filePath;
  QString code;   // report code, e.g. MAV714
  QString title;  // the name listed in the report combo
  QList<ReportParamDecl> params;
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
