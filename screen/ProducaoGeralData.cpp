// The form definition's non-visual components: the queries of the look-ups, the client data
// sets the server fills and the link to the application server.
#include "TfrmProducaoGeral.h"

namespace {

TADOIBQuery* query(QObject* owner, const char* name) {
  auto* q = new TADOIBQuery(owner);
  q->setObjectName(QString::fromLatin1(name));
  return q;
}

TDataSource* source(QObject* owner, const char* name, TDataSet* data) {
  auto* s = new TDataSource(owner);
  s->setObjectName(QString::fromLatin1(name));
  s->setDataSet(data);
  return s;
}

template <typename F, typename... Args>
TField* field(TDataSet& data, const char* component, const QString& label, bool visible, Args&&... args) {
  TField* f = data.addField(std::make_unique<F>(std::forward<Args>(args)...));
  f->setObjectName(QString::fromLatin1(component));
  f->setDisplayLabel(label);
  f->setVisible(visible);
  return f;
}

}  // namespace

void TfrmProducaoGeral::buildDataComponents() {
  netProdGer = new TNetConnection(this);
  netProdGer->setObjectName(QStringLiteral("netProdGer"));
  netProdGer->setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
  netProdGer->setThrowException(false);
  // Both methods only read: when a server goes mid-call, the next server of the list answers.
  netProdGer->setReadOnlyMethods({QStringLiteral("GetLote"), QStringLiteral("GetCurvaQtde")});
  netProdGer->BeforeConnect = [this](QObject* sender) { netProdGerBeforeConnect(sender); };

  qryFilial = query(this, "qryFilial");
  const QStringList filialText = {QStringLiteral("SELECT CDFILIAL, NMFILIAL"), QStringLiteral("FROM FILIAL"),
                                  QStringLiteral("WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))"),
                                  QStringLiteral("ORDER BY CDFILIAL")};
  qryFilial->SQL() = filialText;
  qryFilial->SQL_ORACLE() = filialText + QStringList{QString(), QString()};
  qryFilial->SQL_MSSQL() = filialText + QStringList{QString()};
  qryFilial->SQL_IB() = filialText + QStringList{QString()};
  qryFilialCDFILIAL = field<TADOIBStringField>(qryFilial->Query(), "qryFilialCDFILIAL", QStringLiteral("Código"), true,
                                               QStringLiteral("CDFILIAL"), 4);
  qryFilialNMFILIAL = field<TADOIBStringField>(qryFilial->Query(), "qryFilialNMFILIAL", QStringLiteral("Nome"), true,
                                               QStringLiteral("NMFILIAL"), 30);
  dtsFilial = source(this, "dtsFilial", &qryFilial->Query());
  qryFilial->setDataSource(dtsFilial);

  qryPesqProd = query(this, "qryPesqProd");
  qryPesqProd->SQL() = {QStringLiteral("SELECT DISTINCT"), QStringLiteral("   P.CDPRODUTO,"), QStringLiteral("   P.CDARVPROD,"),
                        QStringLiteral("   P.NMPRODUTO"),    QStringLiteral("FROM"),          QStringLiteral("   PRODUTO P"),
                        QStringLiteral("WHERE"),             QStringLiteral("   P.CDNVPRODUTO =  :P_CDNVPRODUTO"),
                        QStringLiteral("ORDER BY"),          QStringLiteral("   P.CDARVPROD"), QString(), QString()};
  // Firebird sorts the whole level for a DISTINCT before its first row; the select list holds
  // the key, so the rows are distinct without it and the list streams from the index.
  qryPesqProd->SQL_IB() = {QStringLiteral("SELECT"),    QStringLiteral("   P.CDPRODUTO,"), QStringLiteral("   P.CDARVPROD,"),
                           QStringLiteral("   P.NMPRODUTO"), QStringLiteral("FROM"),       QStringLiteral("   PRODUTO P"),
                           QStringLiteral("WHERE"),       QStringLiteral("   P.CDNVPRODUTO =  :P_CDNVPRODUTO"),
                           QStringLiteral("ORDER BY"),    QStringLiteral("   P.CDARVPROD")};
  qryPesqProdCDPRODUTO = field<TADOIBStringField>(qryPesqProd->Query(), "qryPesqProdCDPRODUTO", QStringLiteral("Código"), false,
                                                  QStringLiteral("CDPRODUTO"), 10);
  qryPesqProdCDARVPROD = field<TADOIBStringField>(qryPesqProd->Query(), "qryPesqProdCDARVPROD", QStringLiteral("Código"), true,
                                                  QStringLiteral("CDARVPROD"));
  qryPesqProdNMPRODUTO = field<TADOIBStringField>(qryPesqProd->Query(), "qryPesqProdNMPRODUTO", QStringLiteral("Nome"), true,
                                                  QStringLiteral("NMPRODUTO"), 50);
  dtsPesqProd = source(this, "dtsPesqProd", &qryPesqProd->Query());
  qryPesqProd->setDataSource(dtsPesqProd);

  // No general text: SQLite and PostgreSQL run the Oracle text, with NVL provided by the database.
  qryValidProd = query(this, "qryValidProd");
  qryValidProd->SQL_ORACLE() = {QStringLiteral("SELECT"), QStringLiteral("   NMPRODUTO"), QStringLiteral("FROM"),
                                QStringLiteral("   PRODUTO"), QStringLiteral("WHERE"),
                                QStringLiteral("   CDARVPROD = :P_CDARVPROD"),
                                QStringLiteral("AND CDNVPRODUTO = NVL(  :CDNVPRODUTO, CDNVPRODUTO)")};
  qryValidProd->SQL_MSSQL() = {QStringLiteral("SELECT"), QStringLiteral("   NMPRODUTO"), QStringLiteral("FROM"),
                               QStringLiteral("   PRODUTO"), QStringLiteral("WHERE"),
                               QStringLiteral("   CDARVPROD = :P_CDARVPROD"),
                               QStringLiteral("AND CDNVPRODUTO = ISNULL(  :CDNVPRODUTO, CDNVPRODUTO)"), QString()};
  qryValidProd->SQL_IB() = {QStringLiteral("SELECT"), QStringLiteral("   NMPRODUTO"), QStringLiteral("FROM"),
                            QStringLiteral("   PRODUTO,"), QStringLiteral("   PARAM( :P_CDARVPROD) ARVPROD,"),
                            QStringLiteral("   PARAM(:CDNVPRODUTO) NVPRODUTO"), QStringLiteral("WHERE"),
                            QStringLiteral("   CDARVPROD =  ARVPROD.PARAM"),
                            QStringLiteral("AND CDNVPRODUTO = NVLSTR( NVPRODUTO.PARAM, CDNVPRODUTO)")};
  qryValidProdNMPRODUTO = field<TADOIBStringField>(qryValidProd->Query(), "qryValidProdNMPRODUTO", QString(), true,
                                                   QStringLiteral("NMPRODUTO"), 50);

  cdsCurvaQtde = new TClientDataSet(this);
  cdsCurvaQtde->setObjectName(QStringLiteral("cdsCurvaQtde"));
  struct CurvaField {
    const char* component;
    const char* name;
    enum { Text, Float, Date } kind;
    int size;
  };
  const CurvaField curva[] = {
      {"cdsCurvaQtdeCDFILIAL", "CDFILIAL", CurvaField::Text, 4},     {"cdsCurvaQtdeNMFILIAL", "NMFILIAL", CurvaField::Text, 30},
      {"cdsCurvaQtdeNMPRODUTO", "NMPRODUTO", CurvaField::Text, 50},  {"cdsCurvaQtdeCDARVPROD", "CDARVPROD", CurvaField::Text, 20},
      {"cdsCurvaQtdeTOTAL", "TOTAL", CurvaField::Float, 0},          {"cdsCurvaQtdeTOTALGERAL", "TOTALGERAL", CurvaField::Float, 0},
      {"cdsCurvaQtdePERCENTUAL", "PERCENTUAL", CurvaField::Float, 0}, {"cdsCurvaQtdeDTOPINI", "DTOPINI", CurvaField::Date, 0},
      {"cdsCurvaQtdeDTOPFIM", "DTOPFIM", CurvaField::Date, 0},       {"cdsCurvaQtdeSGUNIDADE", "SGUNIDADE", CurvaField::Text, 10},
      {"cdsCurvaQtdeCUSTO", "CUSTO", CurvaField::Float, 0},          {"cdsCurvaQtdeNMCURVA", "NMCURVA", CurvaField::Text, 50},
  };
  for (const auto& f : curva) {
    const QString name = QString::fromLatin1(f.name);
    switch (f.kind) {
      case CurvaField::Text: field<TStringField>(*cdsCurvaQtde, f.component, QString(), true, name, f.size); break;
      case CurvaField::Float: field<TFloatField>(*cdsCurvaQtde, f.component, QString(), true, name); break;
      case CurvaField::Date: field<TDateTimeField>(*cdsCurvaQtde, f.component, QString(), true, name); break;
    }
  }
  dtsCurvaQtde = source(this, "dtsCurvaQtde", cdsCurvaQtde);

  cdsLote = new TClientDataSet(this);
  cdsLote->setObjectName(QStringLiteral("cdsLote"));
  cdsLoteNRLOTEESTQ = field<TStringField>(*cdsLote, "cdsLoteNRLOTEESTQ", QStringLiteral("Lote"), true, QStringLiteral("NRLOTEESTQ"), 20);
  cdsLoteNRSUBLOTE = field<TStringField>(*cdsLote, "cdsLoteNRSUBLOTE", QStringLiteral("SubLote"), true, QStringLiteral("NRSUBLOTE"), 4);
  cdsLoteCDFILIAL = field<TStringField>(*cdsLote, "cdsLoteCDFILIAL", QString(), false, QStringLiteral("CDFILIAL"), 4);
  dtsLote = source(this, "dtsLote", cdsLote);
  btpNrLoteEstq->DataSource = dtsLote;
}

TDataSet* TfrmProducaoGeral::dataSetOfSource(const QString& dataSourceName) const {
  const auto* s = findChild<TDataSource*>(dataSourceName, Qt::FindDirectChildrenOnly);
  return s ? s->DataSet() : nullptr;
}
