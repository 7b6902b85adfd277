#include "ModuleLibrary.h"

#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcModules, "erp.modules")

namespace {
template <typename Proc>
Proc resolve(QLibrary& library, const char* symbol) {
  auto proc = reinterpret_cast<Proc>(library.resolve(symbol));
  if (!proc) {
    qCWarning(lcModules, "module %s has no symbol %s", qUtf8Printable(library.fileName()), symbol);
    throw ModuleLoadError(
        QStringLiteral("module '%1' does not export symbol '%2'").arg(library.fileName(), QString::fromLatin1(symbol)),
        QStringLiteral("O módulo '%1' não exporta o símbolo '%2'.").arg(library.fileName(), QString::fromLatin1(symbol)));
  }
  return proc;
}
}  // namespace

std::unique_ptr<ModuleLibrary> ModuleLibrary::load(const QString& path) {
  std::unique_ptr<ModuleLibrary> module(new ModuleLibrary());
  if (!QFileInfo::exists(path)) {
    qCWarning(lcModules, "module file not found: %s", qUtf8Printable(path));
    throw ModuleLoadError(QStringLiteral("module file '%1' not found").arg(path),
                          QStringLiteral("O arquivo do módulo '%1' não foi encontrado.").arg(path));
  }
  module->library_.setFileName(path);
  // Every function the module calls is bound now: a module built against a later host library
  // is refused here, naming what it misses, instead of ending the process when its screen first
  // calls it. (It also spares the first open the binding of each call on its way.)
  module->library_.setLoadHints(QLibrary::ResolveAllSymbolsHint);
  if (!module->library_.load()) {
    qCWarning(lcModules, "cannot load module %s: %s", qUtf8Printable(path), qUtf8Printable(module->library_.errorString()));
    throw ModuleLoadError(
        QStringLiteral("cannot load module '%1': %2").arg(path, module->library_.errorString()),
        QStringLiteral("Não foi possível carregar o módulo '%1': %2").arg(path, module->library_.errorString()));
  }
  // Every symbol is looked up before the package is initialized, so a broken module leaves
  // nothing half-started.
  module->initialize_ = resolve<PackageProc>(module->library_, "Initialize");
  module->finalize_ = resolve<PackageProc>(module->library_, "Finalize");
  module->packageInfo_ = resolve<GetPackageInfoTableProc>(module->library_, "GetPackageInfoTable")();
  module->iniProc_ = resolve<PackageProc>(module->library_, "IniProc");
  module->initialize_();
  module->initialized_ = true;
  qCInfo(lcModules, "module loaded: %s", qUtf8Printable(path));
  return module;
}

ModuleLibrary::~ModuleLibrary() {
  if (initialized_) finalize_();
  if (library_.isLoaded()) library_.unload();
}

void* ModuleLibrary::variable(const char* name) { return reinterpret_cast<void*>(library_.resolve(name)); }
