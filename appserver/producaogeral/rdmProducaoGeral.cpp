#include "rdmProducaoGeral.h"

#include "AbcCurve.h"
#include "BranchSelection.h"
#include "ConsumptionQuery.h"
#include "LotQuery.h"
#include "RemoteError.h"
#include "WorkerDatabase.h"

#include <QDate>

const QString rdmProducaoGeral::kServerName = QStringLiteral("MAV71400.rdmProducaoGeral");

namespace {
// The platform's "no date": what an empty date editor gives.
QDate optionalDate(TDateTime value) { return value == 0.0 ? QDate() : DateTimeConv::toDate(value); }

TDateTime toDateTime(const QDate& date) { return date.isValid() ? DateTimeConv::fromDate(date) : 0.0; }

QString productBound(const QString& text, int argument) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() > ConsumptionQuery::kMaxProductCodeChars)
    throw RemoteError(QStringLiteral("argument %1 of GetCurvaQtde is a product code of %2 characters").arg(argument).arg(trimmed.size()),
                      QStringLiteral("O código de produto do argumento %1 de GetCurvaQtde tem mais de %2 caracteres.")
                          .arg(argument)
                          .arg(ConsumptionQuery::kMaxProductCodeChars));
  return trimmed;
}
}  // namespace

std::unique_ptr<RemoteDataModule> rdmProducaoGeral::create(const ModuleContext& context) {
  return std::make_unique<rdmProducaoGeral>(context);
}

rdmProducaoGeral::rdmProducaoGeral(const ModuleContext& context) : context_(context) {
  using P = ParamKind;
  methods_ = {
      {QStringLiteral("GetLote"), {P::Text, P::Text, P::Text}, [this](RemoteCall& c) { return GetLote(c); }},
      {QStringLiteral("GetCurvaQtde"),
       {P::OptionalDate, P::OptionalDate, P::Text, P::Text, P::Text, P::Text, P::Text, P::OptionalDate, P::OptionalDate, P::Text},
       [this](RemoteCall& c) { return GetCurvaQtde(c); }},
  };
}

OleVariant rdmProducaoGeral::GetLote(RemoteCall& call) {
  const BranchSelection branches = BranchSelection::fromList(call.text(0));
  const bool allLots = readAllFlag(call.text(2), QStringLiteral("GetLote"), 3);
  const std::optional<QString> lotNumber = allLots ? std::nullopt : std::optional<QString>(call.text(1));
  DataPacket lots = LotQuery::run(context_.database.connection(), branches, lotNumber);
  call.setText(0, branches.normalizedList());
  return OleVariant(std::move(lots));
}

DataPacket rdmProducaoGeral::emptyCurve() {
  DataPacket packet;
  packet.addColumn(QStringLiteral("CDFILIAL"), FieldKind::String, 4);
  packet.addColumn(QStringLiteral("NMFILIAL"), FieldKind::String, 30);
  packet.addColumn(QStringLiteral("NMPRODUTO"), FieldKind::String, 50);
  packet.addColumn(QStringLiteral("CDARVPROD"), FieldKind::String, 20);
  packet.addColumn(QStringLiteral("TOTAL"), FieldKind::Float);
  packet.addColumn(QStringLiteral("TOTALGERAL"), FieldKind::Float);
  packet.addColumn(QStringLiteral("PERCENTUAL"), FieldKind::Float);
  packet.addColumn(QStringLiteral("DTOPINI"), FieldKind::DateTime);
  packet.addColumn(QStringLiteral("DTOPFIM"), FieldKind::DateTime);
  packet.addColumn(QStringLiteral("SGUNIDADE"), FieldKind::String, 10);
  packet.addColumn(QStringLiteral("CUSTO"), FieldKind::Float);
  packet.addColumn(QStringLiteral("NMCURVA"), FieldKind::String, 50);
  return packet;
}

OleVariant rdmProducaoGeral::GetCurvaQtde(RemoteCall& call) {
  ConsumptionFilter filter;
  filter.startFrom = optionalDate(call.date(0));
  filter.startTo = optionalDate(call.date(1));
  filter.productFrom = productBound(call.text(2), 3);
  filter.productTo = productBound(call.text(3), 4);
  const bool allBranches = readAllFlag(call.text(4), QStringLiteral("GetCurvaQtde"), 5);
  filter.allCompletionDates = readAllFlag(call.text(6), QStringLiteral("GetCurvaQtde"), 7);
  filter.completionFrom = optionalDate(call.date(7));
  filter.completionTo = optionalDate(call.date(8));
  // Without the all-flag and without a list, the curve is that of the branch the user works in.
  const QString& list = call.text(5);
  const QString& processingBranch = call.text(9);
  if (allBranches)
    filter.branches.all = true;
  else if (!list.trimmed().isEmpty())
    filter.branches = BranchSelection::fromList(list);
  else if (!processingBranch.trimmed().isEmpty())
    filter.branches = BranchSelection::fromList(processingBranch);
  else
    throw RemoteError(QStringLiteral("GetCurvaQtde names no branch: no all-flag, no list, no processing branch"),
                      QStringLiteral("Nenhuma filial foi informada para a curva ABC."));

  QSqlDatabase& db = context_.database.connection();
  const std::vector<ConsumptionTotal> totals = ConsumptionQuery::totals(db, filter);
  const std::map<QString, ProductInfo> products = ConsumptionQuery::products(db, filter);
  const std::map<QString, QString> branchNames = ConsumptionQuery::branchNames(db);

  std::vector<AbcItem> items;
  items.reserve(totals.size());
  QDate firstStart, lastStart;
  for (size_t i = 0; i < totals.size(); ++i) {
    const ConsumptionTotal& t = totals[i];
    const auto product = products.find(t.product);
    const double fallbackCost = product != products.end() && product->second.unitCost ? *product->second.unitCost : 0.0;
    AbcItem item;
    item.branch = t.branch;
    item.treeCode = product != products.end() ? product->second.treeCode : QString();
    item.quantity = AbcCurve::roundValue(t.quantity);
    item.value = AbcCurve::roundValue(t.costedValue + t.uncostedQuantity * fallbackCost);
    item.source = i;
    items.push_back(std::move(item));
    if (t.firstStart.isValid() && (!firstStart.isValid() || t.firstStart < firstStart)) firstStart = t.firstStart;
    if (t.lastStart.isValid() && (!lastStart.isValid() || t.lastStart > lastStart)) lastStart = t.lastStart;
  }
  AbcCurve::classify(items, context_.settings.abc);

  // The period the report prints: the requested start dates, or where one is open, the earliest
  // or latest start among the orders summed.
  const TDateTime periodFrom = toDateTime(filter.startFrom.isValid() ? filter.startFrom : firstStart);
  const TDateTime periodTo = toDateTime(filter.startTo.isValid() ? filter.startTo : lastStart);

  DataPacket packet = emptyCurve();
  for (const AbcItem& item : items) {
    const ConsumptionTotal& t = totals[item.source];
    const auto product = products.find(t.product);
    const auto branchName = branchNames.find(t.branch);
    const bool known = product != products.end();
    packet.appendRow({t.branch, branchName != branchNames.end() ? branchName->second : QString(),
                      known ? product->second.name : QString(), item.treeCode, item.quantity, item.branchTotal,
                      item.share, periodFrom, periodTo, known ? product->second.unit : QString(), item.value,
                      QString(item.curve)});
  }
  // A list the call gave comes back in its normal form; the flag and an empty list come back as sent.
  if (!allBranches && !list.trimmed().isEmpty()) call.setText(5, filter.branches.normalizedList());
  return OleVariant(std::move(packet));
}
