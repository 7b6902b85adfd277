/*
 * Checks how a folder of report definitions becomes a catalogue: which files turn into
 * definitions, in what order they are listed, and how broken or repeated ones are reported while
 * the rest still load. Two tests build temporary folders; the last scans the report folder in the
 * source tree, so an edit to a shipped definition can fail here.
 */
#include "ReportDefinition.h"
#include "TestPaths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void write(const QString& path, const QByteArray& text) {
  QFile f(path);
  // A failed ASSERT leaves only this helper, not the calling test, so an unopened file also shows
  // up later as a wrong count.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// Holds just what the parser demands of an SQL report: a title, an SQL block and one column.
QByteArray minimal(const QByteArray& title) {
  return "[Report]\nTitle = " + title + "\n[SQL]\nSELECT 1 AS A\n[Columns]\nA | A | 10 | Integer\n";
}

TEST(ReportCatalog, ListsTheCodesFilesByTitleAndReportsBrokenOnes) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("MAV714")));
  const QString folder = dir.filePath(QStringLiteral("MAV714"));
  write(folder + QStringLiteral("/b.rpt"), minimal("Curva ABC"));
  write(folder + QStringLiteral("/a.rpt"), minimal("Consumo x Perda"));
  // Has the title of a.rpt. The file earlier by name keeps the title, so this one becomes an error
  // and not a second definition.
  write(folder + QStringLiteral("/c.rpt"), minimal("Consumo x Perda"));
  write(folder + QStringLiteral("/d.rpt"), "[Report]\n");
  write(folder + QStringLiteral("/notes.txt"), "not a definition");

  const ReportCatalog catalog = ReportCatalog::scan(dir.path(), QStringLiteral("MAV714"));
  EXPECT_TRUE(catalog.folderFound);
  // Of the five files a and b load, c and d go to the errors, and notes.txt counts as neither.
  ASSERT_EQ(catalog.definitions.size(), 2);
  EXPECT_EQ(catalog.definitions[0].title, QStringLiteral("Consumo x Perda"));
  EXPECT_EQ(catalog.definitions[1].title, QStringLiteral("Curva ABC"));
  EXPECT_EQ(catalog.definitions[0].code, QStringLiteral("MAV714"));
  ASSERT_EQ(catalog.errors.size(), 2);
  EXPECT_EQ(catalog.errors[0].toString(),
            folder + QStringLiteral("/c.rpt: título repetido \"Consumo x Perda\", já usado em a.rpt"));
  EXPECT_EQ(catalog.errors[1].toString(), folder + QStringLiteral("/d.rpt:1: falta a chave Title na seção [Report]"));
  EXPECT_NE(catalog.byTitle(QStringLiteral("Curva ABC")), nullptr);
  // Titles are looked up with case respected; a title that is not found gives a null pointer.
  EXPECT_EQ(catalog.byTitle(QStringLiteral("curva abc")), nullptr);
}

TEST(ReportCatalog, MissingFolderIsNotFound) {
  QTemporaryDir dir;
  const ReportCatalog catalog = ReportCatalog::scan(dir.path(), QStringLiteral("MAV999"));
  EXPECT_FALSE(catalog.folderFound);
  EXPECT_TRUE(catalog.definitions.isEmpty());
  EXPECT_FALSE(ReportCatalog::scan(QString(), QStringLiteral("MAV714")).folderFound);
}

// The screen compares the combo's text with these names exactly, so the files must carry them.
TEST(ReportCatalog, TheReportsOfMav714LoadWithTheirExactTitles) {
  const ReportCatalog catalog =
      ReportCatalog::scan(TestPaths::sourceDir() + QStringLiteral("/reports"), QStringLiteral("MAV714"));
  // Names each broken file with its line, where the title comparison below would only show that an
  // entry is absent.
  for (const auto& error : catalog.errors) ADD_FAILURE() << error.toString().toStdString();
  QStringList titles;
  for (const auto& d : catalog.definitions) titles << d.title;
  EXPECT_EQ(titles, (QStringList{QStringLiteral("Consumo de Matéria Prima por Filial"),
                                 QStringLiteral("Consumo de Matéria Prima por Ordem de Produção"),
                                 QStringLiteral("Consumo x Perda na Produção"),
                                 QStringLiteral("Consumo x Perda na Produção (Consolidado)"),
                                 QStringLiteral("Curva ABC de Consumo na Produção")}));
  const ReportDefinition* abc = catalog.byTitle(QStringLiteral("Curva ABC de Consumo na Produção"));
  ASSERT_NE(abc, nullptr);
  EXPECT_EQ(abc->source.kind, ReportSource::Kind::DataSet);
  EXPECT_EQ(abc->source.dataSetName, QStringLiteral("dtsCurvaQtde"));
}

}  // namespace
