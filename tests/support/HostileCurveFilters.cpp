/*
 * Derives curve filters from a base filter, changing one field in each copy. A hostile value
 * yields two product filters, plus a third for the branches if fromList() accepts it.
 */
#include "HostileCurveFilters.h"

#include "HostileValues.h"
#include "RemoteError.h"

std::vector<NamedCurveFilter> hostileCurveFilters(const ConsumptionFilter& base) {
  std::vector<NamedCurveFilter> filters;
  for (const QString& hostile : TestDatabases::hostileValues()) {
    // Shortens the name only; values alike in their first 20 characters share it.
    const QString label = hostile.left(20);
    ConsumptionFilter from = base;
    from.productFrom = hostile.left(ConsumptionQuery::kMaxProductCodeChars);
    filters.push_back({QStringLiteral("hostile initial product %1").arg(label), from});
    ConsumptionFilter to = base;
    to.productTo = hostile.left(ConsumptionQuery::kMaxProductCodeChars);
    filters.push_back({QStringLiteral("hostile final product %1").arg(label), to});
    try {
      ConsumptionFilter list = base;
      // fromList() runs before the push, so a refusal adds nothing.
      list.branches = BranchSelection::fromList(hostile);
      filters.push_back({QStringLiteral("hostile branch list %1").arg(label), list});
    } catch (const RemoteError&) {
      // refused before any reading: nothing to compare
    }
  }
  return filters;
}
