/*
 * Keeps the modules in a map keyed by upper-cased name, so each lookup upper-cases its argument
 * first. An unknown name gives null or false, not an error.
 */
#include "ModuleRegistry.h"

#include <QStringList>

void ModuleRegistry::add(const QString& name, Factory factory, const QStringList& standbyMethods,
                         const QStringList& shortMethods) {
  // A name added again, in whatever case, replaces the earlier entry whole, method lists included.
  modules_[name.toUpper()] = {name, std::move(factory), standbyMethods, shortMethods};
}

std::unique_ptr<RemoteDataModule> ModuleRegistry::create(const QString& name, const ModuleContext& context) const {
  const auto it = modules_.find(name.toUpper());
  if (it == modules_.end()) return nullptr;
  return it->second.factory(context);
}

bool ModuleRegistry::contains(const QString& name) const { return modules_.count(name.toUpper()) > 0; }

QStringList ModuleRegistry::names() const {
  QStringList list;
  // Gives the spelling passed to add, in the order of the upper-case keys.
  for (const auto& [key, entry] : modules_) list << entry.name;
  return list;
}

bool ModuleRegistry::readsFromStandby(const QString& name, const QString& method) const {
  const auto it = modules_.find(name.toUpper());
  // Method names ignore case as in dispatch, so a client's spelling does not change the answer.
  return it != modules_.end() && it->second.standbyMethods.contains(method, Qt::CaseInsensitive);
}

bool ModuleRegistry::isShort(const QString& name, const QString& method) const {
  const auto it = modules_.find(name.toUpper());
  return it != modules_.end() && it->second.shortMethods.contains(method, Qt::CaseInsensitive);
}
