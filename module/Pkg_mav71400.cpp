#include <iterator>
#include "Cli_mav71400.h"
#include "PackageInfo.h"

// The package unit: the table of the package's units for the host's package loader.
namespace {
int packageUnitCounter = 0;

constexpr PackageUnitInfo kUnits[] = {
    {"Cli_mav71400", &Cli_mav71400::initialization, &Cli_mav71400::finalization, &Cli_mav71400::initCounter},
    {"Pkg_mav71400", nullptr, nullptr, &packageUnitCounter},
};
constexpr PackageInfoTable kTable{static_cast<int>(std::size(kUnits)), kUnits};
}  // namespace

ERP_MODULE_EXPORT const PackageInfoTable* GetPackageInfoTable() { return &kTable; }
ERP_MODULE_EXPORT void Initialize() { PackageUnits::initialize(kTable); }
ERP_MODULE_EXPORT void Finalize() { PackageUnits::finalize(kTable); }
