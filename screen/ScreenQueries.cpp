/*
 * Gives the product and branch look-ups their SQL per dialect and their result fields. The declare
 * functions fill a query that the caller already owns, as the form does; the factories create a
 * named query on a connection, run the same declaration and hand over ownership. A query must have
 * its name before it is declared, because the field names start with it. Nothing is opened here:
 * callers set the parameters and open the query themselves.
 */
#include "ScreenQueries.h"

#include "TField.h"

namespace {

// The query takes ownership of the field; the returned pointer is only for further settings.
TField* field(TADOIBQuery& q, const QString& name, int size, const QString& label, bool visible = true) {
  TField* f = q.Query().addField(std::make_unique<TADOIBStringField>(name, size));
  f->setObjectName(q.objectName() + name);
  f->setDisplayLabel(label);
  f->setVisible(visible);
  return f;
}

// Links both ways: the source gets the query's rows, and the query knows its source.
void showThrough(TADOIBQuery& q, TDataSource* source) {
  source->setDataSet(&q.Query());
  q.setDataSource(source);
}

// The query has no owner object, so the returned pointer alone decides how long it lives.
std::unique_ptr<TADOIBQuery> onConnection(const QString& name, const QString& connection) {
  auto q = std::make_unique<TADOIBQuery>();
  q->setObjectName(name);
  q->setConnectionName(connection);
  return q;
}

// The query is the parent, so Qt deletes the source together with it.
TDataSource* childSource(TADOIBQuery& q, const QString& name) {
  auto* source = new TDataSource(&q);
  source->setObjectName(name);
  return source;
}

}  // namespace

// With P_TCDFILIAL = 'T' the second test holds for every row, so all branches are listed whatever
// P_CDFILIAL holds. With another value only the branch with that code remains.
void ScreenQueries::declareFilial(TADOIBQuery& q, TDataSource* shownThrough) {
  const QStringList text = {QStringLiteral("SELECT CDFILIAL, NMFILIAL"), QStringLiteral("FROM FILIAL"),
                            QStringLiteral("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
                            QStringLiteral("ORDER BY CDFILIAL")};
  q.SQL() = text;
  // All dialects run the same statement; the added blank lines do not change it.
  q.SQL_ORACLE() = text + QStringList{QString(), QString()};
  q.SQL_MSSQL() = text + QStringList{QString()};
  q.SQL_IB() = text + QStringList{QString()};
  field(q, QStringLiteral("CDFILIAL"), 4, QStringLiteral("Código"));
  field(q, QStringLiteral("NMFILIAL"), 30, QStringLiteral("Nome"));
  showThrough(q, shownThrough);
}

// Lists the products of one level. The form passes the tree's number of levels, so only products
// at the deepest level can be chosen. A change to the columns must be made in both texts below and
// in the fields.
void ScreenQueries::declarePesqProd(TADOIBQuery& q, TDataSource* shownThrough) {
  q.SQL() = {QStringLiteral("SELECT DISTINCT"),
             QStringLiteral("   P.CDPRODUTO,"),
             QStringLiteral("   P.CDARVPROD,"),
             QStringLiteral("   P.NMPRODUTO"),
             QStringLiteral("FROM"),
             QStringLiteral("   PRODUTO P"),
             QStringLiteral("WHERE"),
             QStringLiteral("   P.CDNVPRODUTO =  :P_CDNVPRODUTO"),
             QStringLiteral("ORDER BY"),
             QStringLiteral("   P.CDARVPROD"),
             QString(),
             QString()};
  // Firebird sorts the whole level for a DISTINCT before its first row; the select list holds
  // the key, so the rows are distinct without it and the list streams from the index.
  q.SQL_IB() = {QStringLiteral("SELECT"),
                QStringLiteral("   P.CDPRODUTO,"),
                QStringLiteral("   P.CDARVPROD,"),
                QStringLiteral("   P.NMPRODUTO"),
                QStringLiteral("FROM"),
                QStringLiteral("   PRODUTO P"),
                QStringLiteral("WHERE"),
                QStringLiteral("   P.CDNVPRODUTO =  :P_CDNVPRODUTO"),
                QStringLiteral("ORDER BY"),
                QStringLiteral("   P.CDARVPROD")};
  // Two fields are labelled "Código", but this one is hidden; the visible CDARVPROD is what
  // showChosenProduct copies into the editor.
  field(q, QStringLiteral("CDPRODUTO"), 10, QStringLiteral("Código"), false);
  field(q, QStringLiteral("CDARVPROD"), TStringField::kDefaultSize, QStringLiteral("Código"));
  field(q, QStringLiteral("NMPRODUTO"), 50, QStringLiteral("Nome"));
  showThrough(q, shownThrough);
}

// A null level switches the level test off, since the column is then compared with itself.
// Vd_CdProduto passes the number of levels: with 4 levels, a code stored at level 3 gives no row
// and is reported as not registered.
void ScreenQueries::declareValidProd(TADOIBQuery& q) {
  // No general text: SQLite and PostgreSQL run the Oracle text, with NVL provided by the database.
  q.SQL_ORACLE() = {QStringLiteral("SELECT"),
                    QStringLiteral("   NMPRODUTO"),
                    QStringLiteral("FROM"),
                    QStringLiteral("   PRODUTO"),
                    QStringLiteral("WHERE"),
                    QStringLiteral("   CDARVPROD = :P_CDARVPROD"),
                    QStringLiteral("AND CDNVPRODUTO = NVL(  :CDNVPRODUTO, CDNVPRODUTO)")};
  // ISNULL plays the part of NVL here, so the null rule is the same.
  q.SQL_MSSQL() = {QStringLiteral("SELECT"),
                   QStringLiteral("   NMPRODUTO"),
                   QStringLiteral("FROM"),
                   QStringLiteral("   PRODUTO"),
                   QStringLiteral("WHERE"),
                   QStringLiteral("   CDARVPROD = :P_CDARVPROD"),
                   QStringLiteral("AND CDNVPRODUTO = ISNULL(  :CDNVPRODUTO, CDNVPRODUTO)"),
                   QString()};
  // Each parameter goes in as an argument of PARAM and is read back from its PARAM column. PARAM
  // and NVLSTR are not Firebird built-ins, so the database has to provide them.
  q.SQL_IB() = {QStringLiteral("SELECT"),
                QStringLiteral("   NMPRODUTO"),
                QStringLiteral("FROM"),
                QStringLiteral("   PRODUTO,"),
                QStringLiteral("   PARAM( :P_CDARVPROD) ARVPROD,"),
                QStringLiteral("   PARAM(:CDNVPRODUTO) NVPRODUTO"),
                QStringLiteral("WHERE"),
                QStringLiteral("   CDARVPROD =  ARVPROD.PARAM"),
                QStringLiteral("AND CDNVPRODUTO = NVLSTR( NVPRODUTO.PARAM, CDNVPRODUTO)")};
  field(q, QStringLiteral("NMPRODUTO"), 50, QString());
}

std::unique_ptr<TADOIBQuery> ScreenQueries::qryFilial(const QString& connection) {
  auto q = onConnection(QStringLiteral("qryFilial"), connection);
  declareFilial(*q, childSource(*q, QStringLiteral("dtsFilial")));
  return q;
}

std::unique_ptr<TADOIBQuery> ScreenQueries::qryPesqProd(const QString& connection, const QString& mask) {
  auto q = onConnection(QStringLiteral("qryPesqProd"), connection);
  declarePesqProd(*q, childSource(*q, QStringLiteral("dtsPesqProd")));
  // Only possible after the declaration, which creates the field. On the form, FormCreate sets the
  // same mask from the product picture.
  q->Query().FieldByName(QStringLiteral("CDARVPROD")).setEditMask(mask);
  return q;
}

// No child source, as this query answers with a name and not with a list.
std::unique_ptr<TADOIBQuery> ScreenQueries::qryValidProd(const QString& connection) {
  auto q = onConnection(QStringLiteral("qryValidProd"), connection);
  declareValidProd(*q);
  return q;
}
