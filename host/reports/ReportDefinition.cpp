/*
 * Loads report definition files and gathers those of one report code into a catalog. The scan
 * reads the files in name order, sets aside load errors and repeated titles, then sorts the rest
 * by title. One bad file does not stop the others.
 */
#include "ReportDefinition.h"

#include "ReportDefinitionParser.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

QString ReportLoadError::toString() const {
  if (line > 0) return QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(message);
  return QStringLiteral("%1: %2").arg(file, message);
}

// Ignores case. The pointer leads into params, so it holds only while that list is unchanged; null
// means no such parameter.
const ReportParamDecl* ReportDefinition::param(const QString& name) const {
  for (const auto& p : params)
    if (p.name.compare(name, Qt::CaseInsensitive) == 0) return &p;
  return nullptr;
}

std::variant<ReportDefinition, ReportLoadError> ReportDefinition::load(const QString& filePath, const QString& code) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly))
    return ReportLoadError{filePath, 0, QStringLiteral("não foi possível ler o arquivo: ") + file.errorString()};
  return ReportDefinitionParser::parse(file.readAll(), filePath, code);
}

ReportCatalog ReportCatalog::scan(const QString& reportsFolder, const QString& reportCode) {
  ReportCatalog catalog;
  const QDir folder(QDir(reportsFolder).filePath(reportCode));
  // Empty names are ruled out because an empty folder would resolve against the working directory,
  // and an empty code to the reports folder itself.
  catalog.folderFound = !reportsFolder.isEmpty() && !reportCode.isEmpty() && folder.exists();
  if (!catalog.folderFound) return catalog;

  // Name order decides which of two files with the same title is kept: the first.
  const QFileInfoList files = folder.entryInfoList({QStringLiteral("*.rpt")}, QDir::Files | QDir::Readable, QDir::Name);
  for (const QFileInfo& info : files) {
    auto loaded = ReportDefinition::load(info.filePath(), reportCode);
    if (auto* error = std::get_if<ReportLoadError>(&loaded)) {
      catalog.errors.push_back(*error);
      continue;
    }
    auto& definition = std::get<ReportDefinition>(loaded);
    // The combo finds a report by its title, so a second file of the same title would never run.
    if (const ReportDefinition* first = catalog.byTitle(definition.title)) {
      catalog.errors.push_back({info.filePath(), 0,
                                QStringLiteral("título repetido \"%1\", já usado em %2")
                                    .arg(definition.title, QFileInfo(first->filePath).fileName())});
      continue;
    }
    catalog.definitions.push_back(std::move(definition));
  }
  // Titles are Portuguese: order them as a Brazilian reader would, whatever the machine's locale.
  const QCollator collator(QLocale(QLocale::Portuguese, QLocale::Brazil));
  // Titles the collator ranks as equal keep their file name order.
  std::stable_sort(catalog.definitions.begin(), catalog.definitions.end(),
                   [&](const ReportDefinition& a, const ReportDefinition& b) { return collator.compare(a.title, b.title) < 0; });
  return catalog;
}

// The match is exact, including case, and the pointer is valid only until definitions changes.
const ReportDefinition* ReportCatalog::byTitle(const QString& title) const {
  for (const auto& d : definitions)
    if (d.title == title) return &d;
  return nullptr;
}
