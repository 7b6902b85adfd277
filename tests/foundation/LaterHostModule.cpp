#include "PackageInfo.h"

// A module built against a later host library: its screen calls a service this host does not
// have. Nothing else is wrong with it.
extern "C" void erpHostServiceOfALaterRelease();

namespace {
int laterHostCounter = 0;
constexpr PackageUnitInfo kLaterHostUnits[] = {{"Pkg_laterhost", nullptr, nullptr, &laterHostCounter}};
constexpr PackageInfoTable kLaterHostTable{1, kLaterHostUnits};
}  // namespace

ERP_MODULE_EXPORT const PackageInfoTable* GetPackageInfoTable() { return &kLaterHostTable; }
ERP_MODULE_EXPORT void Initialize() { PackageUnits::initialize(kLaterHostTable); }
ERP_MODULE_EXPORT void Finalize() { PackageUnits::finalize(kLaterHostTable); }
ERP_MODULE_EXPORT void IniProc() { erpHostServiceOfALaterRelease(); }
