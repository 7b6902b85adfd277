/*
 * Builds ready-made queries for the tests, each returned closed and owned by the caller, who sets
 * the parameters and then opens it. A builder names the query and its connection, stores one SQL
 * text per dialect and declares the fields in the order a list shows them. Open refuses a declared
 * field that the result lacks, so a change to a SELECT list must be matched in the fields and in
 * the other dialects' texts.
 */
#pragma once

#include "TADOIBQuery.h"
#include "TDataSource.h"

#include <QString>

#include <memory>

// The three queries of the production raw-material screen, with their texts line by line as the
// screen declares them, on a given connection.
namespace ScreenQueries {

// The name is more than a label: error texts about parameters and fields begin with it, and tests
// compare them word for word.
inline void useConnection(TADOIBQuery& q, const QString& name, const QString& connection) {
  q.setObjectName(name);
  q.setConnectionName(connection);
}

// The lists' queries name the data source that shows their rows, as the screen sets them.
inline void showThrough(TADOIBQuery& q, const QString& sourceName) {
  // The query is the Qt parent and deletes the source, so no one else may. The source in turn
  // points at the data set inside that query.
  auto* source = new TDataSource(&q);
  source->setObjectName(sourceName);
  source->setDataSet(&q.Query());
  q.setDataSource(source);
}

inline std::unique_ptr<TADOIBQuery> qryFilial(const QString& connection) {
  auto q = std::make_unique<TADOIBQuery>();
  useConnection(*q, QStringLiteral("qryFilial"), connection);
  // T in P_TCDFILIAL makes the second condition true for all rows, so the code no longer matters.
  // With another value, only the branch whose code equals P_CDFILIAL is found.
  const QStringList text{QStringLiteral("SELECT CDFILIAL, NMFILIAL"), QStringLiteral("FROM FILIAL"),
                         QStringLiteral("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
                         QStringLiteral("ORDER BY CDFILIAL")};
  q->SQL() = text;
  // The variants differ from the common text only in empty lines at the end. These do not affect
  // the rows, but they do show when texts are compared.
  q->SQL_ORACLE() = text + QStringList{QString(), QString()};
  q->SQL_MSSQL() = text + QStringList{QString()};
  q->SQL_IB() = text + QStringList{QString()};
  showThrough(*q, QStringLiteral("dtsFilial"));
  auto* code = q->Query().addField(std::make_unique<TADOIBStringField>(QStringLiteral("CDFILIAL"), 4));
  code->setDisplayLabel(QStringLiteral("Código"));
  auto* name = q->Query().addField(std::make_unique<TADOIBStringField>(QStringLiteral("NMFILIAL"), 30));
  name->setDisplayLabel(QStringLiteral("Nome"));
  return q;
}

inline std::unique_ptr<TADOIBQuery> qryPesqProd(const QString& connection, const QString& mask) {
  auto q = std::make_unique<TADOIBQuery>();
  useConnection(*q, QStringLiteral("qryPesqProd"), connection);
  // CDARVPROD has to stay in the SELECT list, because a SELECT DISTINCT can be ordered only by
  // columns it returns.
  q->SQL() = {QStringLiteral("SELECT DISTINCT"), QStringLiteral("   P.CDPRODUTO,"), QStringLiteral("   P.CDARVPROD,"),
              QStringLiteral("   P.NMPRODUTO"),  QStringLiteral("FROM"),          QStringLiteral("   PRODUTO P"),
              QStringLiteral("WHERE"),           QStringLiteral("   P.CDNVPRODUTO =  :P_CDNVPRODUTO"),
              QStringLiteral("ORDER BY"),        QStringLiteral("   P.CDARVPROD"), QString(), QString()};
  // Has no DISTINCT, so a join added here could repeat products that the other text would merge.
  q->SQL_IB() = {QStringLiteral("SELECT"),      QStringLiteral("   P.CDPRODUTO,"), QStringLiteral("   P.CDARVPROD,"),
                 QStringLiteral("   P.NMPRODUTO"), QStringLiteral("FROM"),         QStringLiteral("   PRODUTO P"),
                 QStringLiteral("WHERE"),       QStringLiteral("   P.CDNVPRODUTO =  :P_CDNVPRODUTO"),
                 QStringLiteral("ORDER BY"),    QStringLiteral("   P.CDARVPROD")};
  showThrough(*q, QStringLiteral("dtsPesqProd"));
  auto* code = q->Query().addField(std::make_unique<TADOIBStringField>(QStringLiteral("CDPRODUTO"), 10));
  code->setDisplayLabel(QStringLiteral("Código"));
  // Hidden from lists but still loaded, so it can be read by name. It shares its label with
  // CDARVPROD, and hiding it leaves one Código column on view.
  code->setVisible(false);
  auto* tree = q->Query().addField(std::make_unique<TADOIBStringField>(QStringLiteral("CDARVPROD")));
  tree->setDisplayLabel(QStringLiteral("Código"));
  // Shapes the display text only; AsString still returns the code as stored.
  tree->setEditMask(mask);
  auto* name = q->Query().addField(std::make_unique<TADOIBStringField>(QStringLiteral("NMPRODUTO"), 50));
  name->setDisplayLabel(QStringLiteral("Nome"));
  return q;
}

inline std::unique_ptr<TADOIBQuery> qryValidProd(const QString& connection) {
  auto q = std::make_unique<TADOIBQuery>();
  useConnection(*q, QStringLiteral("qryValidProd"), connection);
  // NVL replaces a null level with the row's own, so the condition compares the column with itself
  // and any level passes: code 2 without a level finds Matérias-Primas Agrícolas. SQL() is left
  // empty here.
  q->SQL_ORACLE() = {QStringLiteral("SELECT"), QStringLiteral("   NMPRODUTO"), QStringLiteral("FROM"),
                     QStringLiteral("   PRODUTO"), QStringLiteral("WHERE"),
                     QStringLiteral("   CDARVPROD = :P_CDARVPROD"),
                     QStringLiteral("AND CDNVPRODUTO = NVL(  :CDNVPRODUTO, CDNVPRODUTO)")};
  // ISNULL does here what NVL does in the Oracle text.
  q->SQL_MSSQL() = {QStringLiteral("SELECT"), QStringLiteral("   NMPRODUTO"), QStringLiteral("FROM"),
                    QStringLiteral("   PRODUTO"), QStringLiteral("WHERE"),
                    QStringLiteral("   CDARVPROD = :P_CDARVPROD"),
                    QStringLiteral("AND CDNVPRODUTO = ISNULL(  :CDNVPRODUTO, CDNVPRODUTO)"), QString()};
  // Each parameter passes through PARAM, which is read like a table and hands the value back in
  // its PARAM column, so the WHERE clause compares columns with columns. NVLSTR takes the place of
  // NVL. Neither is built into the engine, so the database has to define both.
  q->SQL_IB() = {QStringLiteral("SELECT"), QStringLiteral("   NMPRODUTO"), QStringLiteral("FROM"),
                 QStringLiteral("   PRODUTO,"), QStringLiteral("   PARAM( :P_CDARVPROD) ARVPROD,"),
                 QStringLiteral("   PARAM(:CDNVPRODUTO) NVPRODUTO"), QStringLiteral("WHERE"),
                 QStringLiteral("   CDARVPROD =  ARVPROD.PARAM"),
                 QStringLiteral("AND CDNVPRODUTO = NVLSTR( NVPRODUTO.PARAM, CDNVPRODUTO)")};
  // The name is the whole answer, and an empty result means the code is not valid at that level.
  // No data source is attached, as this query does not fill a list.
  q->Query().addField(std::make_unique<TADOIBStringField>(QStringLiteral("NMPRODUTO"), 50));
  return q;
}

}  // namespace ScreenQueries
