// What a line of the screen's reports opens in the preview: the same screen's report with the
// filters narrowed to that line.
#include "ReportLineDrill.h"
#include "TfrmProducaoGeral.h"

namespace {
const QString kFilial = QStringLiteral("Filial");
const QString kDetail = QStringLiteral("Detail");

FilterValue value(const char* control, const QString& text) { return {QString::fromLatin1(control), text}; }
}  // namespace

std::optional<LineTarget> TfrmProducaoGeral::lineTarget(const ReportDefinition& definition, const ReportLine& line) const {
  const QString branch = line.fields.value(QStringLiteral("CDFILIAL"));
  const QList<FilterValue> thatBranch{value("rbtLista", QStringLiteral("1")), value("stListaFil", branch)};
  const QString abc = msgPadrao.Msg(QStringLiteral("CurvaQtde"));
  const QString loss = msgPadrao.Msg(QStringLiteral("Perda"));
  const bool isLoss = definition.title == loss || definition.title == msgPadrao.Msg(QStringLiteral("Perda2"));

  // A branch's header or total: the same report, that branch alone.
  if (line.band == kFilial && !branch.isEmpty())
    return LineTarget{QList<FilterValue>{value("cbbReportNames", definition.title)} + thatBranch};
  if (line.band != kDetail) return std::nullopt;

  // A raw material of the ABC curve: its consumption lines (orders and lots) in the branch and
  // completion period of the curve.
  const QString product = line.fields.value(QStringLiteral("CDARVPROD"));
  if (definition.title == abc && !product.isEmpty())
    return LineTarget{
        QList<FilterValue>{value("cbbReportNames", loss)} + thatBranch +
        QList<FilterValue>{value("medNrLoteEstq", QString()), value("medProdIni", product), value("medProdFin", product)}};

  // A lot of a loss report: the production orders that drew on it (the raw-material range, which
  // the report needs, stays as it is: the lot's material is in it, or the line would not be).
  const QString lot = line.fields.value(QStringLiteral("NRLOTEESTQ"));
  if (isLoss && !lot.isEmpty())
    return LineTarget{QList<FilterValue>{value("cbbReportNames", loss)} + thatBranch +
                      QList<FilterValue>{value("medNrLoteEstq", lot)}};
  return std::nullopt;
}
