// The form definition's non-visual components: the queries of the look-ups, the client data
// sets the server fills and the link to the application server.
#include "TfrmProducaoGeral.h"

#include "AnswerFields.h"
#include "ScreenQueries.h"

namespace {

// The name is set before any field is declared because ScreenQueries builds each field's object
// name from it: qryFilial plus CDFILIAL gives qryFilialCDFILIAL.
TADOIBQuery* query(QObject* owner, const char* name) {
  auto* q = new TADOIBQuery(owner);
  q->setObjectName(QString::fromLatin1(name));
  return q;
}

// dataSetOfSource later finds the source by this name among the form's direct children, so the
// owner must be the form itself. A null data set is for sources that a ScreenQueries call binds
// afterwards.
TDataSource* source(QObject* owner, const char* name, TDataSet* data) {
  auto* s = new TDataSource(owner);
  s->setObjectName(QString::fromLatin1(name));
  s->setDataSet(data);
  return s;
}

}  // namespace

// Needs the controls of buildFilterGroups, since the last step hands dtsLote to btpNrLoteEstq.
void TfrmProducaoGeral::buildDataComponents() {
  netProdGer = new TNetConnection(this);
  netProdGer->setObjectName(QStringLiteral("netProdGer"));
  netProdGer->setServerName(QStringLiteral("MAV71400.rdmProducaoGeral"));
  netProdGer->setThrowException(false);
  // Both methods only read: when a server goes mid-call, the next server of the list answers.
  netProdGer->setReadOnlyMethods({QStringLiteral("GetLote"), QStringLiteral("GetCurvaQtde")});
  // FormCreate switches the connection on, so the handler has to be in place before that.
  netProdGer->BeforeConnect = [this](QObject* sender) { netProdGerBeforeConnect(sender); };

  qryFilial = query(this, "qryFilial");
  dtsFilial = source(this, "dtsFilial", nullptr);
  // The fields exist only once this call has added them, so the FieldByName lines must stay below
  // it. The query owns the fields; the members only point to them.
  ScreenQueries::declareFilial(*qryFilial, dtsFilial);
  qryFilialCDFILIAL = &qryFilial->Query().FieldByName(QStringLiteral("CDFILIAL"));
  qryFilialNMFILIAL = &qryFilial->Query().FieldByName(QStringLiteral("NMFILIAL"));

  qryPesqProd = query(this, "qryPesqProd");
  dtsPesqProd = source(this, "dtsPesqProd", nullptr);
  ScreenQueries::declarePesqProd(*qryPesqProd, dtsPesqProd);
  qryPesqProdCDPRODUTO = &qryPesqProd->Query().FieldByName(QStringLiteral("CDPRODUTO"));
  qryPesqProdCDARVPROD = &qryPesqProd->Query().FieldByName(QStringLiteral("CDARVPROD"));
  qryPesqProdNMPRODUTO = &qryPesqProd->Query().FieldByName(QStringLiteral("NMPRODUTO"));

  qryValidProd = query(this, "qryValidProd");
  // No data source here: Vd_CdProduto reads the one name straight from the field.
  ScreenQueries::declareValidProd(*qryValidProd);
  qryValidProdNMPRODUTO = &qryValidProd->Query().FieldByName(QStringLiteral("NMPRODUTO"));

  cdsCurvaQtde = new TClientDataSet(this);
  cdsCurvaQtde->setObjectName(QStringLiteral("cdsCurvaQtde"));
  for (const AnswerColumn& column : AnswerColumns::curve) {
    TField* f = addAnswerField(*cdsCurvaQtde, column);
    f->setObjectName(QStringLiteral("cdsCurvaQtde") + QString::fromLatin1(column.name));
  }
  dtsCurvaQtde = source(this, "dtsCurvaQtde", cdsCurvaQtde);

  cdsLote = new TClientDataSet(this);
  cdsLote->setObjectName(QStringLiteral("cdsLote"));
  const auto lotField = [&](const AnswerColumn& column, const QString& label, bool visible) {
    TField* f = addAnswerField(*cdsLote, column);
    f->setObjectName(QStringLiteral("cdsLote") + QString::fromLatin1(column.name));
    f->setDisplayLabel(label);
    f->setVisible(visible);
    return f;
  };
  // The index ties each member to a position in AnswerColumns::lot. Reordering that table would
  // swap the fields without a compile error.
  cdsLoteNRLOTEESTQ = lotField(AnswerColumns::lot[0], QStringLiteral("Lote"), true);
  cdsLoteNRSUBLOTE = lotField(AnswerColumns::lot[1], QStringLiteral("SubLote"), true);
  cdsLoteCDFILIAL = lotField(AnswerColumns::lot[2], QString(), false);
  dtsLote = source(this, "dtsLote", cdsLote);
  btpNrLoteEstq->DataSource = dtsLote;
}

// Sources owned by another component are not found, and an unknown name gives null.
TDataSet* TfrmProducaoGeral::dataSetOfSource(const QString& dataSourceName) const {
  const auto* s = findChild<TDataSource*>(dataSourceName, Qt::FindDirectChildrenOnly);
  return s ? s->DataSet() : nullptr;
}
