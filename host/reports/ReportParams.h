#pragma once

#include "ReportDefinition.h"
#include "TDateTime.h"

#include <QString>
#include <QVariant>

#include <vector>

// One query parameter of a report as the parameter handler fills it in.
class TReportParam {
 public:
  TReportParam(QString name, ReportParamType type) : name_(std::move(name)), type_(type) {}

  const QString& Name() const { return name_; }
  ReportParamType DataType() const { return type_; }

  void setAsString(const QString& text) { value_ = text; }
  void setAsDateTime(TDateTime value) {
    value_ = QVariant::fromValue(value);
    isDate_ = true;
  }
  QString AsString() const { return value_.toString(); }
  TDateTime AsDateTime() const { return value_.toDouble(); }

  bool isSet() const { return value_.isValid(); }
  bool holdsDateTime() const { return isDate_ && value_.isValid(); }
  const QVariant& value() const { return value_; }

 private:
  QString name_;
  ReportParamType type_;
  QVariant value_;  // invalid until set; a text, or a TDateTime when set as a date
  bool isDate_ = false;
};

// The parameter list a report declares, handed to BeforeGetQueryParams.
class TReportParams {
 public:
  TReportParams() = default;
  explicit TReportParams(const QList<ReportParamDecl>& declared);

  // The parameter of that name; throws std::out_of_range naming it when the report has none.
  TReportParam& ParamByName(const QString& name);
  const TReportParam* find(const QString& name) const;
  int Count() const { return static_cast<int>(params_.size()); }
  const std::vector<TReportParam>& items() const { return params_; }

 private:
  std::vector<TReportParam> params_;
};

namespace Qrddlgs {
// True when the list holds a parameter of the given name (exact, as report parameter names are).
bool ExistParam(const TReportParams& params, const QString& name);
}  // namespace Qrddlgs
