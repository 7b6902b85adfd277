#pragma once

#include "ConsumptionQuery.h"

#include <QString>

#include <vector>

// The curve's filters with a hostile value where the user types one: each value of
// TestDatabases::hostileValues() as the initial product, as the final product and, where the
// server takes it as a list at all, as the branch list, each on a copy of `base`.
struct NamedCurveFilter {
  QString name;
  ConsumptionFilter filter;
};

std::vector<NamedCurveFilter> hostileCurveFilters(const ConsumptionFilter& base);
