/*
 * Holds the fixed Portuguese vocabulary of a food company: branch names, a tree of finished
 * products, trees of raw materials and a list of qualifiers. The branch name is computed from an
 * index, while the other functions hand out constant tables by reference. Each table is a
 * function-local static, built on the first call and unchanged afterwards, so callers can keep the
 * references while the program runs. No randomness is used here, so the same index or position
 * gives the same text in each run, which the repeatable demo rows need.
 */
#include "DemoNames.h"

// Names a branch by its index, which must be zero or more; a negative one would reach outside the
// list. Different indexes give different names, because a number is added once the cities run out.
QString DemoNames::branchName(int index) {
  // Order matters: the first entry is the head office and is used as it stands, and the other 15
  // are shared by the branches. Adding or moving a city changes the names that existing indexes
  // give.
  static const QStringList cities{
      QStringLiteral("Matriz São Paulo"), QStringLiteral("Campinas"),     QStringLiteral("Curitiba"),
      QStringLiteral("Belo Horizonte"),   QStringLiteral("Porto Alegre"), QStringLiteral("Recife"),
      QStringLiteral("Salvador"),         QStringLiteral("Goiânia"),      QStringLiteral("Joinville"),
      QStringLiteral("Ribeirão Preto"),   QStringLiteral("Fortaleza"),    QStringLiteral("Manaus"),
      QStringLiteral("Florianópolis"),    QStringLiteral("Uberlândia"),   QStringLiteral("São José dos Campos"),
      QStringLiteral("Maringá"),
  };
  if (index == 0) return cities.front();
  // Cycles through the cities after the first, so the head office never comes up again. Index 1
  // gives Campinas, 15 gives Maringá, and 16 starts over at Campinas.
  const QString city = cities.at(1 + (index - 1) % (cities.size() - 1));
  // Counts the completed passes through the 15 branch cities: indexes 1 to 15 give 0, and 16 to 30
  // give 1.
  const int round = (index - 1) / static_cast<int>(cities.size() - 1);
  // The first pass has no number and the second starts at 2: index 1 is "Filial Campinas", 16 is
  // "Filial Campinas 2" and 31 is "Filial Campinas 3".
  return round == 0 ? QStringLiteral("Filial %1").arg(city) : QStringLiteral("Filial %1 %2").arg(city).arg(round + 1);
}

// A single category, unlike the list that rawMaterials() returns, so all finished products share
// one top-level name. The six groups below it form the second level and their item names the
// third.
const DemoNames::Category& DemoNames::finishedProducts() {
  // The values are matched to the fields by position: the category name, then its groups, each
  // with a name, its items, a unit code and a number. A change to the field order in the type has
  // to be repeated in each entry here and in rawMaterials().
  static const Category c{
      QStringLiteral("Produtos Acabados"),
      {
          {QStringLiteral("Pães e Bolos"),
           {QStringLiteral("Pão de Forma Integral"), QStringLiteral("Pão de Queijo Congelado"), QStringLiteral("Bolo de Cenoura"),
            QStringLiteral("Bolo de Chocolate"), QStringLiteral("Panetone")},
           QStringLiteral("UN"),
           9.5},
          {QStringLiteral("Biscoitos"),
           {QStringLiteral("Biscoito Cream Cracker"), QStringLiteral("Biscoito Maisena"),
            QStringLiteral("Biscoito Recheado de Morango"), QStringLiteral("Rosquinha de Coco")},
           QStringLiteral("PCT"),
           3.2},
          {QStringLiteral("Massas"),
           {QStringLiteral("Macarrão Espaguete"), QStringLiteral("Macarrão Parafuso"), QStringLiteral("Lasanha"),
            QStringLiteral("Nhoque de Batata")},
           QStringLiteral("PCT"),
           4.1},
          {QStringLiteral("Molhos e Conservas"),
           {QStringLiteral("Molho de Tomate Tradicional"), QStringLiteral("Extrato de Tomate"), QStringLiteral("Maionese"),
            QStringLiteral("Ketchup")},
           QStringLiteral("UN"),
           5.0},
          {QStringLiteral("Bebidas"),
           {QStringLiteral("Suco de Laranja"), QStringLiteral("Néctar de Uva"), QStringLiteral("Chá Mate Gelado"),
            QStringLiteral("Bebida Láctea de Morango")},
           QStringLiteral("L"),
           6.3},
          {QStringLiteral("Doces e Chocolates"),
           {QStringLiteral("Chocolate ao Leite"), QStringLiteral("Goiabada Cascão"), QStringLiteral("Doce de Leite"),
            QStringLiteral("Paçoca")},
           QStringLiteral("UN"),
           7.8},
      }};
  return c;
}

// Five top-level categories with two or three groups each, in the same shape as
// finishedProducts(), so the same code can walk both.
const std::vector<DemoNames::Category>& DemoNames::rawMaterials() {
  // The unit belongs to the group, not to the category: under "Açúcares e Gorduras" the sugars are
  // in KG and the oils in L. An item that needs another unit therefore needs another group. Code
  // that picks entries by position gets different ones if groups or items are inserted or
  // reordered.
  static const std::vector<Category> c{
      {QStringLiteral("Matérias-Primas Agrícolas"),
       {{QStringLiteral("Farinhas e Amidos"),
         {QStringLiteral("Farinha de Trigo"), QStringLiteral("Fubá"), QStringLiteral("Amido de Milho"),
          QStringLiteral("Fécula de Mandioca"), QStringLiteral("Farinha de Arroz")},
         QStringLiteral("KG"),
         3.4},
        {QStringLiteral("Grãos e Cereais"),
         {QStringLiteral("Aveia em Flocos"), QStringLiteral("Arroz Parboilizado"), QStringLiteral("Milho de Pipoca"),
          QStringLiteral("Amendoim Descascado")},
         QStringLiteral("KG"),
         5.1},
        {QStringLiteral("Frutas e Polpas"),
         {QStringLiteral("Polpa de Morango"), QStringLiteral("Suco Concentrado de Laranja"), QStringLiteral("Goiaba em Pedaços"),
          QStringLiteral("Coco Ralado"), QStringLiteral("Uva Passa")},
         QStringLiteral("KG"),
         8.9}}},
      {QStringLiteral("Ingredientes Lácteos"),
       {{QStringLiteral("Leites"),
         {QStringLiteral("Leite em Pó Integral"), QStringLiteral("Leite Condensado"), QStringLiteral("Soro de Leite"),
          QStringLiteral("Creme de Leite")},
         QStringLiteral("KG"),
         18.0},
        {QStringLiteral("Queijos e Manteigas"),
         {QStringLiteral("Manteiga sem Sal"), QStringLiteral("Queijo Parmesão Ralado"), QStringLiteral("Queijo Mussarela")},
         QStringLiteral("KG"),
         32.0}}},
      {QStringLiteral("Açúcares e Gorduras"),
       {{QStringLiteral("Açúcares e Adoçantes"),
         {QStringLiteral("Açúcar Cristal"), QStringLiteral("Açúcar Refinado"), QStringLiteral("Glucose de Milho"),
          QStringLiteral("Mel Silvestre"), QStringLiteral("Açúcar Mascavo")},
         QStringLiteral("KG"),
         4.2},
        {QStringLiteral("Óleos e Gorduras"),
         {QStringLiteral("Óleo de Soja"), QStringLiteral("Gordura Vegetal"), QStringLiteral("Azeite de Oliva"),
          QStringLiteral("Óleo de Girassol")},
         QStringLiteral("L"),
         9.7}}},
      {QStringLiteral("Aditivos e Insumos"),
       {{QStringLiteral("Fermentos e Sais"),
         {QStringLiteral("Fermento Biológico"), QStringLiteral("Bicarbonato de Sódio"), QStringLiteral("Sal Refinado"),
          QStringLiteral("Fermento Químico")},
         QStringLiteral("KG"),
         6.0},
        {QStringLiteral("Aromas e Corantes"),
         {QStringLiteral("Aroma de Baunilha"), QStringLiteral("Corante Caramelo"), QStringLiteral("Cacau em Pó"),
          QStringLiteral("Essência de Laranja"), QStringLiteral("Urucum")},
         QStringLiteral("KG"),
         45.0},
        {QStringLiteral("Conservantes e Estabilizantes"),
         {QStringLiteral("Ácido Cítrico"), QStringLiteral("Sorbato de Potássio"), QStringLiteral("Lecitina de Soja"),
          QStringLiteral("Goma Xantana")},
         QStringLiteral("KG"),
         38.0}}},
      {QStringLiteral("Embalagens"),
       {{QStringLiteral("Embalagens Primárias"),
         {QStringLiteral("Filme BOPP Metalizado"), QStringLiteral("Pote Plástico 500 g"), QStringLiteral("Garrafa PET 1 L"),
          QStringLiteral("Lata de Folha de Flandres"), QStringLiteral("Sachê Laminado")},
         QStringLiteral("UN"),
         0.35},
        {QStringLiteral("Embalagens Secundárias"),
         {QStringLiteral("Caixa de Papelão Ondulado"), QStringLiteral("Filme Stretch"), QStringLiteral("Rótulo Adesivo"),
          QStringLiteral("Tampa Metálica"), QStringLiteral("Bandeja de Isopor")},
         QStringLiteral("UN"),
         0.9}}},
  };
  return c;
}

// Ten short additions that read naturally after an item name, as in "Farinha de Trigo Especial".
// They are kept apart from the items so that a few names can give many variants: ten qualifiers on
// five flours make 50.
const QStringList& DemoNames::qualifiers() {
  static const QStringList q{
      QStringLiteral("Tipo 1"), QStringLiteral("Especial"),   QStringLiteral("Premium"),     QStringLiteral("Orgânico"),
      QStringLiteral("Extra"),  QStringLiteral("Fino"),       QStringLiteral("Tradicional"), QStringLiteral("Integral"),
      QStringLiteral("Light"),  QStringLiteral("Industrial"),
  };
  return q;
}
