/*
 * Builds the module list from an INI file and finds entries by screen code. A missing file or an
 * incomplete group adds a message to problems instead of throwing, so the remaining modules stay
 * usable.
 */
#include "ModuleCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

ModuleCatalog ModuleCatalog::read(const QString& filePath) {
  ModuleCatalog registry;
  registry.filePath = filePath;
  if (!QFileInfo::exists(filePath)) {
    registry.problems << QStringLiteral("O registro de módulos '%1' não foi encontrado.").arg(filePath);
    return registry;
  }
  QSettings ini(filePath, QSettings::IniFormat);
  const QDir base = QFileInfo(filePath).absoluteDir();
  const QStringList groups = ini.childGroups();
  for (const QString& group : groups) {
    ini.beginGroup(group);
    ModuleEntry entry;
    entry.id = group;
    const QString library = ini.value(QStringLiteral("Library")).toString();
    // An empty Library stays empty; resolved against the folder it would become the folder's own
    // path and pass the check below.
    entry.libraryPath = library.isEmpty() ? QString() : QDir::cleanPath(base.absoluteFilePath(library));
    entry.caption = ini.value(QStringLiteral("Caption")).toString();
    entry.screenCode = ini.value(QStringLiteral("ScreenCode"), group).toString();
    entry.menu = ini.value(QStringLiteral("Menu"), QStringLiteral("Módulos")).toString();
    // Closed before the check, since its continue would otherwise leave the next group nested in
    // this one.
    ini.endGroup();
    if (entry.libraryPath.isEmpty() || entry.caption.isEmpty()) {
      registry.problems << QStringLiteral("O módulo '%1' do registro '%2' não informa Library e Caption.").arg(group, filePath);
      continue;
    }
    registry.entries.append(entry);
  }
  return registry;
}

// Points into entries, so it is valid only while that list is unchanged; the first of duplicate
// codes wins.
const ModuleEntry* ModuleCatalog::byScreenCode(const QString& code) const {
  for (const auto& entry : entries)
    if (entry.screenCode.compare(code, Qt::CaseInsensitive) == 0) return &entry;
  return nullptr;
}
