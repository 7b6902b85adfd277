/*
 * Builds the parameter list in the order of the declarations and finds entries by linear search,
 * comparing names exactly; of equal names, the first is found.
 */
#include "ReportParams.h"

#include <stdexcept>

TReportParams::TReportParams(const QList<ReportParamDecl>& declared) {
  params_.reserve(static_cast<size_t>(declared.size()));
  for (const auto& d : declared) params_.emplace_back(d.name, d.type);
}

const TReportParam* TReportParams::find(const QString& name) const {
  for (const auto& p : params_)
    if (p.Name() == name) return &p;
  return nullptr;
}

TReportParam& TReportParams::ParamByName(const QString& name) {
  for (auto& p : params_)
    if (p.Name() == name) return p;
  throw std::out_of_range(("report parameter not found: " + name).toStdString());
}

// A name longer than 255 characters counts as absent without a search.
bool Qrddlgs::ExistParam(const TReportParams& params, const QString& name) {
  return name.size() <= 255 && params.find(name) != nullptr;
}
