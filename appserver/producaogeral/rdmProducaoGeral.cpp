#include "rdmProducaoGeral.h"

#include "AbcCurve.h"
#include "AnswerColumns.h"
#include "BranchSelection.h"
#include "ConsumptionQuery.h"
#include "LotQuery.h"
#include "ParallelChunks.h"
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
  QHash<QString, ProductInfo> products;
  scan.products = &products;
  const std::vector<ConsumptionTotal> totals = ConsumptionQuery::totals(db, filter, scan);
  const QHash<QString, QString> branchNames = ConsumptionQuery::branchNames(db);

  // The items and the answer's columns are made over all CPUs: at ten million consumption rows a
  // curve has a few hundred thousand items, each a few texts to look up and copy.
  const int threads = ParallelChunks::cpusAvailable();
  constexpr size_t kMinItemsPerThread = 8192;
  static const ProductInfo unknownProduct;
  std::vector<const ProductInfo*> productOf(totals.size(), &unknownProduct);
  std::vector<AbcItem> items(totals.size());
  ParallelChunks::forEach(totals.size(), threads, kMinItemsPerThread, [&](size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      if (const auto it = products.constFind(totals[i].product); it != products.constEnd()) productOf[i] = &*it;
      AbcItem& item = items[i];
      item.branch = totals[i].branch;
      item.treeCode = productOf[i]->treeCode;
      item.quantity = AbcCurve::roundValue(totals[i].quantity);
      item.value = AbcCurve::roundValue(totals[i].value);
      item.source = i;
    }
  });
  AbcCurve::classify(items, context_.settings.abc);

  const TDateTime periodFrom = toDateTime(filter.startFrom.isValid() ? filter.startFrom : orders.first);
  const TDateTime periodTo = toDateTime(filter.startTo.isValid() ? filter.startTo : orders.second);

  // Filled column by column, in emptyCurve()'s order, each column on a thread of its own.
  DataPacket packet = emptyCurve();
  const auto rows = static_cast<qsizetype>(items.size());
  auto& cols = packet.columns;
  const auto fillColumn = [&](size_t column) {
    PacketColumn& c = cols[column];
    const auto texts = [&](const auto& textOf) {
      c.texts.reserve(rows);
      for (const AbcItem& item : items) c.texts.append(textOf(item));
    };
    const auto numbers = [&](const auto& numberOf) {
      c.numbers.reserve(items.size());
      for (const AbcItem& item : items) c.numbers.push_back(numberOf(item));
    };
    switch (column) {
      case 0: return texts([](const AbcItem& i) -> const QString& { return i.branch; });
      case 1: {
        // The items come ranked by branch, so a branch's name is looked up once per run of it.
        const QString* branch = nullptr;
        QString name;
        return texts([&](const AbcItem& i) -> const QString& {
          if (!branch || *branch != i.branch) name = branchNames.value(*(branch = &i.branch));
          return name;
        });
      }
      case 2: return texts([&](const AbcItem& i) -> const QString& { return productOf[i.source]->name; });
      case 3: return texts([](const AbcItem& i) -> const QString& { return i.treeCode; });
      case 4: return numbers([](const AbcItem& i) { return i.quantity; });
      case 5: return numbers([](const AbcItem& i) { return i.branchTotal; });
      case 6: return numbers([](const AbcItem& i) { return i.share; });
      case 7: return numbers([&](const AbcItem&) { return periodFrom; });
      case 8: return numbers([&](const AbcItem&) { return periodTo; });
      case 9: return texts([&](const AbcItem& i) -> const QString& { return productOf[i.source]->unit; });
      case 10: return numbers([](const AbcItem& i) { return i.value; });
      case 11: return texts([](const AbcItem& i) -> const QString& { return curveName(i.curve); });
    }
  };
  ParallelChunks::forEach(cols.size(), threads, 1, [&](size_t first, size_t last) {
    for (size_t column = first; column < last; ++column) fillColumn(column);
  });
  packet.rowCount = rows;
  // A list the call gave comes back in its normal form; the flag and an empty list come back as sent.
  if (!allBranches && !list.trimmed().isEmpty()) call.setText(5, filter.branches.normalizedList());
  return OleVariant(std::move(packet));
}
