#include "PackageInfo.h"

// A module that forgot its entry point: the package services are there, IniProc is not.
namespace {
int counter = 0;
constexpr PackageUnitInfo kUnits[] = {{"Pkg_noentry", nullptr, nullptr, &counter}};
constexpr PackageInfoTable kTable{1, kUnits};
}  // namespace

ERP_MODULE_EXPORT const PackageInfoTable* GetPackageInfoTable() { return &kTable; }
ERP_MODULE_EXPORT void Initialize() { PackageUnits::initialize(kTable); }
ERP_MODULE_EXPORT void Finalize() { PackageUnits::finalize(kTable); }
