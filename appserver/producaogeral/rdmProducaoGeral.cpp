#include "rdmProducaoGeral.h"

#include "AbcCurve.h"
#include "AnswerColumns.h"
#include "BranchSelection.h"
#include "ConsumptionQuery.h"
#include "LotQuery.h"
#include "RemoteError.h"
#include "WorkerDatabase.h"

#include <QDate>
#include <QHash>

const QString rdmProducaoGeral::kServerName = QStringLiteral("MAV71400.rdmProducaoGeral");

namespace {
// The platform's "no date" (0, what an empty date editor gives) is no bound; any other value must
// be a date of the calendar the screen can type (years 1 to 9999), since reading it as no bound,
// or binding a date the engines cannot spell, would widen the filter or fail in the database.
QDate optionalDate(TDateTime value, int argument) {
  if (value == 0.0) return QDate();
  const QDate date = DateTimeConv::toDate(value);
  if (!date.isValid())
    throw RemoteError(QStringLiteral("argument %1 of GetCurvaQtde is no calendar date").arg(argument),
                      QStringLiteral("A data do argumento %1 de GetCurvaQtde não é uma data válida.").arg(argument));
  if (date.year() < 1 || date.year() > 9999)
    throw RemoteError(QStringLiteral("argument %1 of GetCurvaQtde is a date outside the years 1 to 9999").arg(argument),
                      QStringLiteral("A data do argumento %1 de GetCurvaQtde está fora dos anos 1 a 9999.").arg(argument));
  return date;
}

TDateTime toDateTime(const QDate& date) { return date.isValid() ? DateTimeConv::fromDate(date) : 0.0; }

// One shared text per class, so a curve of many rows holds three strings.
const QString& curveName(QChar curve) {
  static const QString a = QStringLiteral("A"), b = QStringLiteral("B"), c = QStringLiteral("C");
  return curve == u'A' ? a : curve == u'B' ? b : c;
}

QString productBound(const QString& text, int argument) {
  const QString trimmed = text.trimmed();
  if (trimmed.size() > ConsumptionQuery::kMaxProductCodeChars)
    throw RemoteError(
        QStringLiteral("argument %1 of GetCurvaQtde is a product code of %2 characters").arg(argument).arg(trimmed.size()),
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
  DataPacket lots = LotQuery::run(context_.database.statements(), branches, lotNumber);
  call.setText(0, branches.normalizedList());
  return OleVariant(std::move(lots));
}

DataPacket rdmProducaoGeral::emptyCurve() { return AnswerColumns::emptyPacket(AnswerColumns::curve); }

OleVariant rdmProducaoGeral::GetCurvaQtde(RemoteCall& call) {
  ConsumptionFilter filter;
  filter.startFrom = optionalDate(call.date(0), 1);
  filter.startTo = optionalDate(call.date(1), 2);
  filter.productFrom = productBound(call.text(2), 3);
  filter.productTo = productBound(call.text(3), 4);
  const bool allBranches = readAllFlag(call.text(4), QStringLiteral("GetCurvaQtde"), 5);
  filter.allCompletionDates = readAllFlag(call.text(6), QStringLiteral("GetCurvaQtde"), 7);
  filter.completionFrom = optionalDate(call.date(7), 8);
  filter.completionTo = optionalDate(call.date(8), 9);
  // Without the all-flag and without a list, the curve is that of the branch the user works in.
  const QString& list = call.text(5);
  const QString& processingBranch = call.text(9);
  // Here only the all-flag means every branch: "T" in the list or as the processing branch is a
  // code like any other, and the processing branch is one code, never a list.
  if (allBranches)
    filter.branches.all = true;
  else if (!list.trimmed().isEmpty())
    filter.branches = BranchSelection::fromCodes(list);
  else if (!processingBranch.trimmed().isEmpty())
    filter.branches = BranchSelection::single(processingBranch);
  else
    throw RemoteError(QStringLiteral("GetCurvaQtde names no branch: no all-flag, no list, no processing branch"),
                      QStringLiteral("Nenhuma filial foi informada para a curva ABC."));

  QSqlDatabase& db = context_.database.connection();
  // The period the report prints: the requested start dates, or where one is open, the earliest
  // or latest start among the orders the filters select.
  std::pair<QDate, QDate> orders;
  ConsumptionQuery::ScanOptions scan;
  scan.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(context_.settings.deadlineMs);
  if (!filter.startFrom.isValid() || !filter.startTo.isValid()) scan.startPeriod = &orders;
  const std::vector<ConsumptionTotal> totals = ConsumptionQuery::totals(db, filter, scan);
  const QHash<QString, ProductInfo> products = ConsumptionQuery::products(db, filter);
  const QHash<QString, QString> branchNames = ConsumptionQuery::branchNames(db);

  static const ProductInfo unknownProduct;
  std::vector<const ProductInfo*> productOf(totals.size(), &unknownProduct);
  std::vector<AbcItem> items;
  items.reserve(totals.size());
  for (size_t i = 0; i < totals.size(); ++i) {
    if (const auto it = products.constFind(totals[i].product); it != products.constEnd()) productOf[i] = &*it;
    AbcItem item;
    item.branch = totals[i].branch;
    item.treeCode = productOf[i]->treeCode;
    item.quantity = AbcCurve::roundValue(totals[i].quantity);
    item.value = AbcCurve::roundValue(totals[i].value);
    item.source = i;
    items.push_back(std::move(item));
  }
  AbcCurve::classify(items, context_.settings.abc);

  const TDateTime periodFrom = toDateTime(filter.startFrom.isValid() ? filter.startFrom : orders.first);
  const TDateTime periodTo = toDateTime(filter.startTo.isValid() ? filter.startTo : orders.second);

  // Filled column by column, in emptyCurve()'s order.
  DataPacket packet = emptyCurve();
  const auto rows = static_cast<qsizetype>(items.size());
  for (PacketColumn& c : packet.columns) {
    if (c.kind == FieldKind::String)
      c.texts.reserve(rows);
    else
      c.numbers.reserve(items.size());
  }
  auto& cols = packet.columns;
  for (const AbcItem& item : items) {
    const ProductInfo& product = *productOf[item.source];
    cols[0].texts.append(item.branch);
    cols[1].texts.append(branchNames.value(item.branch));
    cols[2].texts.append(product.name);
    cols[3].texts.append(item.treeCode);
    cols[4].numbers.push_back(item.quantity);
    cols[5].numbers.push_back(item.branchTotal);
    cols[6].numbers.push_back(item.share);
    cols[7].numbers.push_back(periodFrom);
    cols[8].numbers.push_back(periodTo);
    cols[9].texts.append(product.unit);
    cols[10].numbers.push_back(item.value);
    cols[11].texts.append(curveName(item.curve));
  }
  packet.rowCount = rows;
  // A list the call gave comes back in its normal form; the flag and an empty list come back as sent.
  if (!allBranches && !list.trimmed().isEmpty()) call.setText(5, filter.branches.normalizedList());
  return OleVariant(std::move(packet));
}
