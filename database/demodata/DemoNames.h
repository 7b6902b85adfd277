#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// Portuguese names for the demo company: branches, and a catalogue of product categories whose
// first category holds the finished products and the others the raw materials.
namespace DemoNames {

struct Subcategory {
  QString name;
  QStringList items;
  QString unit;        // SGUNIDADE of its items
  double typicalCost;  // median unit cost in reais
};

struct Category {
  QString name;
  std::vector<Subcategory> subcategories;
};

QString branchName(int index);  // index 0 is the head office
const Category& finishedProducts();
const std::vector<Category>& rawMaterials();
// Qualifiers that tell apart the items of one kind ("Especial", "Tipo 1", ...).
const QStringList& qualifiers();

}  // namespace DemoNames
