/*
 * Generates a fictitious manufacturer's data from a seed and a size, and loads it into empty
 * tables. Company holds the product tree and the random weights, while orders and consumption are
 * drawn again on each pass instead of being stored, so memory doesn't grow with their number.
 * Products must be written before orders, lots and consumption, because writing them fills the
 * code lists and weights that the later passes draw from. The lot pass and the consumption pass
 * walk the same draws, so they agree on which lots exist.
 */
#include "DemoData.h"

#include "BulkLoader.h"
#include "Database.h"
#include "DatabaseError.h"
#include "DemoNames.h"
#include "Random.h"
#include "Schema.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kOrderDays = 730;
constexpr int kQuarters = 8;
constexpr int kMaxSubLots = 3;
constexpr std::size_t kNameSize = 50;

// Independent draws for each order, so that every pass over the orders sees the same values.
Random orderRandom(std::uint64_t seed, std::int64_t order, std::uint64_t stream) {
  // The stream keeps two sets of draws for one order apart: forEachOrder uses 1 and
  // forEachConsumption uses 2, so drawing more materials leaves the order's own values alone.
  return Random(seed * 0x100000001B3ull ^ (static_cast<std::uint64_t>(order) * 0x9E3779B97F4A7C15ull) ^ stream);
}

double roundTo(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

std::string utf8Name(const QString& name) {
  // Trimming follows the cut, which may fall just after a space. The limit counts UTF-16 units, so
  // an accented name can take more than 50 bytes.
  QString n = name.left(static_cast<qsizetype>(kNameSize)).trimmed();
  return n.toStdString();
}

// Pads 7 to "0007" for a width of 4; a value already wider is returned whole, never cut.
std::string zeroPadded(std::int64_t value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
  return s;
}

// Draws an index with probability proportional to the weights given at construction.
class WeightedChoice {
 public:
  // Stores running sums: weights 3, 1, 1 become 3, 4, 5. At least one weight is needed before draw
  // is called, since it reads the last sum.
  explicit WeightedChoice(const std::vector<double>& weights) : cumulative_(weights.size()) {
    double sum = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) cumulative_[i] = sum += weights[i];
  }
  std::size_t draw(Random& random) const {
    const double x = random.uniform() * cumulative_.back();
    // Finds the first sum above x: with sums 3, 4, 5 an x of 3.5 gives index 1. Should x reach the
    // total, the search ends past the last sum and min brings it back to the last index.
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), x);
    return std::min(static_cast<std::size_t>(it - cumulative_.begin()), cumulative_.size() - 1);
  }

 private:
  std::vector<double> cumulative_;
};

struct TreeShape {
  int mainGroups = 1;  // level-1 groups of finished products (always the first)
  int groups = 2;      // level-1 groups in all
  int subgroupsPerGroup = 1;
  int digits1 = 1, digits2 = 2, digits3 = 3;
};

// Spreads the products so that the three levels have similar fan-out. For 600 products, half the
// cube root rounds up to 5 groups, one of them finished goods, and the root of 600 / 5 rounds up
// to 11 subgroups in each. The caps keep group and subgroup numbers within their digits; at 400000
// products the 9 x 99 subgroups hold about 449 items each, which still fits three digits.
TreeShape shapeFor(std::int64_t products) {
  TreeShape s;
  const bool wide = products > 400000;
  if (wide) {
    s.digits1 = 2;
    s.digits2 = 3;
    s.digits3 = 5;
  }
  const int cap1 = wide ? 99 : 9;
  const int cap2 = wide ? 999 : 99;
  s.groups = std::clamp(static_cast<int>(std::ceil(std::cbrt(static_cast<double>(products)) / 2.0)), 2, cap1);
  s.mainGroups = std::max(1, s.groups / 5);
  s.subgroupsPerGroup = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(products) / s.groups))), 1, cap2);
  return s;
}

// The company as drawn from the seed; the rows of each table are produced from it on demand.
class Company {
 public:
  Company(std::uint64_t seed, const DemoData::Size& size) : seed_(seed), size_(size), shape_(shapeFor(size.products)) {
    Random random(seed);
    std::vector<double> branchWeights;
    // The first branch outweighs each of the others, so it gets the largest share of the orders.
    for (int b = 0; b < size.branches; ++b) branchWeights.push_back(b == 0 ? 3.0 : 0.8 + random.uniform());
    branchChoice_ = std::make_unique<WeightedChoice>(branchWeights);
  }

  std::int64_t rawCount() const { return static_cast<std::int64_t>(rawCodes_.size()); }

  void writeBranches(RowSink& sink) const {
    sink.beginTable(QStringLiteral("FILIAL"), {QStringLiteral("CDFILIAL"), QStringLiteral("NMFILIAL")});
    for (int b = 0; b < size_.branches; ++b) {
      const std::string code = branchCode(b);
      const std::string name = utf8Name(DemoNames::branchName(b));
      const Cell cells[] = {Cell::ofText(code), Cell::ofText(name)};
      sink.row(cells, 2);
    }
    sink.endTable();
  }

  void writePicture(RowSink& sink) const {
    sink.beginTable(QStringLiteral("TABPICTURE"),
                    {QStringLiteral("TPPICTURE"), QStringLiteral("DSMASCARA"), QStringLiteral("QTNIVEIS")});
    const std::string mask = DemoData::pictureFor(size_).mask.toStdString();
    const Cell cells[] = {Cell::ofInteger(0), Cell::ofText(mask), Cell::ofInteger(3)};
    sink.row(cells, 3);
    sink.endTable();
  }

  // Writes the tree and remembers what the orders need of its last level.
  void writeProducts(RowSink& sink, const std::function<void()>& tick) {
    sink.beginTable(
        QStringLiteral("PRODUTO"),
        {QStringLiteral("CDPRODUTO"), QStringLiteral("CDARVPROD"), QStringLiteral("NMPRODUTO"), QStringLiteral("CDNVPRODUTO"),
         QStringLiteral("SGUNIDADE"), QStringLiteral("VLCUSTOUNIT"), QStringLiteral("TPPRODUTO")});
    // A generator separate from the constructor's, so a change in the branch draws leaves the
    // product costs as they were.
    Random random(seed_ ^ 0x50524f44ull);
    // Groups, subgroups and items share this one counter, so the codes of the items have gaps
    // where a heading took a number.
    std::int64_t serial = 0;
    const std::int64_t subgroups = static_cast<std::int64_t>(shape_.groups) * shape_.subgroupsPerGroup;
    std::int64_t subgroupIndex = 0;
    for (int g = 0; g < shape_.groups; ++g) {
      const bool finished = g < shape_.mainGroups;
      const auto& raw = DemoNames::rawMaterials();
      const DemoNames::Category& category =
          finished ? DemoNames::finishedProducts() : raw[static_cast<std::size_t>(g - shape_.mainGroups) % raw.size()];
      // Counts how often the category has been used before. Finished groups share one category,
      // while raw groups return to the first after the whole list; withRound then adds a number
      // from the second use on.
      const int categoryRound = finished ? g : (g - shape_.mainGroups) / static_cast<int>(raw.size());
      const std::string arv1 = std::to_string(g + 1);
      writeProduct(sink, ++serial, arv1, withRound(category.name, categoryRound), "1", {}, std::nullopt, 0);
      for (int s = 0; s < shape_.subgroupsPerGroup; ++s, ++subgroupIndex) {
        const auto& subs = category.subcategories;
        const DemoNames::Subcategory& sub = subs[static_cast<std::size_t>(s) % subs.size()];
        const std::string arv2 = arv1 + '.' + zeroPadded(s + 1, shape_.digits2);
        const int subRound = s / static_cast<int>(subs.size());
        writeProduct(sink, ++serial, arv2, withRound(sub.name, subRound), "2", {}, std::nullopt, 0);
        // Both bounds come from the same formula, so the ranges meet without gap or overlap and
        // add up to the exact product count. With 600 products in 55 subgroups the first takes 0
        // to 9 and the second 10 to 20.
        const std::int64_t first = subgroupIndex * size_.products / subgroups;
        const std::int64_t last = (subgroupIndex + 1) * size_.products / subgroups;
        for (std::int64_t i = 0; i < last - first; ++i) {
          const std::string arv3 = arv2 + '.' + zeroPadded(i + 1, shape_.digits3);
          const double cost = roundTo(random.logNormal(sub.typicalCost, 0.35), finished ? 2 : 4);
          const std::int64_t code = ++serial;
          if (finished)
            mainCodes_.push_back(code);
          else {
            // Pushed together so that one index finds both the code and the cost of a raw
            // material.
            rawCodes_.push_back(code);
            rawCosts_.push_back(cost);
          }
          // A repeated subcategory goes on with the next qualifiers, so names stay apart.
          const std::int64_t nameIndex = i + subRound * (last - first);
          writeProduct(sink, code, arv3, itemName(sub, nameIndex), "3", sub.unit.toStdString(), cost, finished ? 'P' : 'M');
          tick();
        }
      }
    }
    sink.endTable();
    // Only now are the code lists complete, and the weights are sized from them.
    prepareDraws();
  }

  void writeOrders(RowSink& sink, const std::function<void()>& tick) const {
    sink.beginTable(
        QStringLiteral("ORDEMPROD"),
        {QStringLiteral("CDFILIAL"), QStringLiteral("NRORDEMPROD"), QStringLiteral("CDPRODUTO"), QStringLiteral("DTINICIO"),
         QStringLiteral("DTCONCLUSAO"), QStringLiteral("QTPLANEJADA"), QStringLiteral("QTPRODUZIDA")});
    forEachOrder([&](const Order& o) {
      const std::string branch = branchCode(o.branch);
      const std::string product = productCode(o.product);
      const Cell cells[] = {Cell::ofText(branch),
                            Cell::ofInteger(o.number),
                            Cell::ofText(product),
                            Cell::ofDate(o.start),
                            o.completion.isValid() ? Cell::ofDate(o.completion) : Cell::null(),
                            Cell::ofReal(o.planned),
                            Cell::ofReal(o.produced)};
      sink.row(cells, 7);
      tick();
    });
    sink.endTable();
  }

  // A lot is one raw material received by a branch in one quarter, split into sub-lots; only
  // lots that some order drew from exist.
  void writeLots(RowSink& sink) const {
    sink.beginTable(QStringLiteral("LOTEESTQ"), {QStringLiteral("CDFILIAL"), QStringLiteral("NRLOTEESTQ"),
                                                 QStringLiteral("NRSUBLOTE"), QStringLiteral("CDPRODUTO")});
    // One flag for each possible sub-lot. With 5 branches and 480 raw materials that is 5 x 480 x
    // 8 x 3 = 57600 flags.
    std::vector<bool> seen(static_cast<std::size_t>(size_.branches) * static_cast<std::size_t>(rawCount()) * kQuarters *
                           kMaxSubLots);
    forEachConsumption([&](const Order& o, const Consumption& c) {
      // Packs the four parts into one unique index, each multiplied by the range of the next. With
      // 480 raw materials, branch 1, material 2, quarter 3 and sub-lot 1 give ((480 + 2) x 8 + 3)
      // x 3 + 0 = 11577. A larger sub-lot number than kMaxSubLots would run into the next
      // quarter's flags.
      const auto key =
          ((static_cast<std::size_t>(o.branch) * static_cast<std::size_t>(rawCount()) + static_cast<std::size_t>(c.material)) *
               kQuarters +
           static_cast<std::size_t>(o.quarter)) *
              kMaxSubLots +
          static_cast<std::size_t>(c.subLot - 1);
      // Many orders draw from the same sub-lot, but it gets one row, at its first use.
      if (seen[key]) return;
      seen[key] = true;
      const std::string branch = branchCode(o.branch);
      const std::string lot = lotNumber(o, c);
      const std::string subLot = zeroPadded(c.subLot, 2);
      const std::string product = productCode(rawCodes_[static_cast<std::size_t>(c.material)]);
      const Cell cells[] = {Cell::ofText(branch), Cell::ofText(lot), Cell::ofText(subLot), Cell::ofText(product)};
      sink.row(cells, 4);
    });
    sink.endTable();
  }

  void writeConsumption(RowSink& sink, const std::function<void()>& tick) const {
    sink.beginTable(QStringLiteral("CONSUMOOP"),
                    {QStringLiteral("CDFILIAL"), QStringLiteral("NRORDEMPROD"), QStringLiteral("CDPRODUTO"),
                     QStringLiteral("NRLOTEESTQ"), QStringLiteral("NRSUBLOTE"), QStringLiteral("QTPREVISTA"),
                     QStringLiteral("QTCONSUMIDA"), QStringLiteral("QTPERDA"), QStringLiteral("VLCUSTOUNIT")});
    forEachConsumption([&](const Order& o, const Consumption& c) {
      const std::string branch = branchCode(o.branch);
      const std::string product = productCode(rawCodes_[static_cast<std::size_t>(c.material)]);
      const std::string lot = lotNumber(o, c);
      const std::string subLot = zeroPadded(c.subLot, 2);
      const Cell cells[] = {Cell::ofText(branch),     Cell::ofInteger(o.number), Cell::ofText(product),
                            Cell::ofText(lot),        Cell::ofText(subLot),      Cell::ofReal(c.planned),
                            Cell::ofReal(c.consumed), Cell::ofReal(c.lost),      Cell::ofReal(c.unitCost)};
      sink.row(cells, 9);
      tick();
    });
    sink.endTable();
  }

  // Counts the headings too: 600 products in 5 groups of 11 subgroups make 600 + 5 + 55 = 660
  // rows.
  std::int64_t allProducts() const {
    return size_.products + shape_.groups + static_cast<std::int64_t>(shape_.groups) * shape_.subgroupsPerGroup;
  }

 private:
  // The number counts within a branch, so it identifies an order only together with the branch,
  // while index runs across branches and seeds the draws. The completion date stays invalid while
  // the order is open.
  struct Order {
    std::int64_t index = 0;
    int branch = 0;
    std::int64_t number = 0;
    std::int64_t product = 0;  // CDPRODUTO serial
    QDate start, completion;
    int quarter = 0;
    double planned = 0, produced = 0;
  };
  struct Consumption {
    std::int64_t material = 0;  // index among the raw materials
    int subLot = 1;
    double planned = 0, consumed = 0, lost = 0, unitCost = 0;
  };

  static std::string branchCode(int b) { return zeroPadded(b + 1, 4); }
  static std::string productCode(std::int64_t serial) { return zeroPadded(serial, 7); }
  // The first round keeps the plain name; round 1 appends 2.
  static QString withRound(const QString& name, int round) {
    return round == 0 ? name : QStringLiteral("%1 %2").arg(name).arg(round + 1);
  }
  // Runs through the items first, then moves to the next qualifier, and adds a number once the
  // pairs are used up. With 4 items and 3 qualifiers, index 5 takes item 1 with qualifier 1, and
  // index 12 is the first pair again with a 2 after it. The subcategory needs at least one item,
  // or the remainder divides by zero.
  static QString itemName(const DemoNames::Subcategory& sub, std::int64_t i) {
    const auto items = static_cast<std::int64_t>(sub.items.size());
    const auto& q = DemoNames::qualifiers();
    const auto kinds = items * static_cast<std::int64_t>(q.size());
    QString name = sub.items.at(i % items) + QLatin1Char(' ') + q.at((i / items) % q.size());
    if (i >= kinds) name += QStringLiteral(" %1").arg(i / kinds + 1);
    return name;
  }

  // An empty unit, an absent cost and a zero kind are written as NULL, which is how groups and
  // subgroups differ from items.
  void writeProduct(RowSink& sink, std::int64_t serial, const std::string& arv, const QString& name, const char* level,
                    const std::string& unit, std::optional<double> cost, char kind) const {
    const std::string code = productCode(serial);
    const std::string utf8 = utf8Name(name);
    const std::string kindText(1, kind);
    const Cell cells[] = {Cell::ofText(code),
                          Cell::ofText(arv),
                          Cell::ofText(utf8),
                          Cell::ofText(level),
                          unit.empty() ? Cell::null() : Cell::ofText(unit),
                          cost ? Cell::ofReal(*cost) : Cell::null(),
                          kind ? Cell::ofText(kindText) : Cell::null()};
    sink.row(cells, 7);
  }

  // Popularity follows a Zipf law over a shuffled ranking, and each material has its own
  // quantity per unit produced and its own loss rate, so a few materials carry most of the
  // consumption value: the long tail an ABC curve is made for.
  void prepareDraws() {
    Random random(seed_ ^ 0x4d4154ull);
    const auto raw = static_cast<std::size_t>(rawCount());
    std::vector<std::size_t> rank(raw);
    for (std::size_t i = 0; i < raw; ++i) rank[i] = i;
    // Shuffles from the end, swapping each place with one at or before it, so popularity doesn't
    // follow the order of the codes.
    for (std::size_t i = raw; i > 1; --i) std::swap(rank[i - 1], rank[static_cast<std::size_t>(random.next() % i)]);
    std::vector<double> weights(raw);
    // The exponent sets how steep the ranking is: the first material weighs 1 and the second about
    // 0.47.
    for (std::size_t i = 0; i < raw; ++i) weights[rank[i]] = 1.0 / std::pow(static_cast<double>(i + 1), 1.1);
    materialChoice_ = std::make_unique<WeightedChoice>(weights);
    perUnit_.resize(raw);
    lossRate_.resize(raw);
    for (std::size_t i = 0; i < raw; ++i) {
      // The cap on the loss rate matters because consumption draws up to twice the rate: at 0.25 a
      // loss stays within half the planned quantity.
      perUnit_[i] = random.logNormal(0.15, 1.1);
      lossRate_[i] = std::min(0.25, random.logNormal(0.02, 0.6));
    }
    std::vector<double> mainWeights(mainCodes_.size());
    // Finished products aren't shuffled, so the earliest codes are the most popular.
    for (std::size_t i = 0; i < mainWeights.size(); ++i) mainWeights[i] = 1.0 / std::pow(static_cast<double>(i + 1), 0.8);
    productChoice_ = std::make_unique<WeightedChoice>(mainWeights);
  }

  // Visits the orders in index order, drawing each afresh. The sequence of draws inside the loop
  // is part of the result: adding or moving one changes the values drawn after it in every order.
  template <typename F>
  void forEachOrder(F&& visit) const {
    // These counters start at zero on each pass, so an order gets the same number in every table
    // that names it.
    std::vector<std::int64_t> numbers(static_cast<std::size_t>(size_.branches), 0);
    const QDate first = DemoData::firstOrderDate();
    const QDate last = first.addDays(kOrderDays - 1);
    for (std::int64_t i = 0; i < size_.orders; ++i) {
      Random random = orderRandom(seed_, i, 1);
      Order o;
      o.index = i;
      o.branch = static_cast<int>(branchChoice_->draw(random));
      o.number = ++numbers[static_cast<std::size_t>(o.branch)];
      o.product = mainCodes_[productChoice_->draw(random)];
      // Spreads the orders evenly and in date order: with 2000 orders, number 1000 falls on day
      // 365 and the last, 1999, on day 729. Fewer orders than days leave gaps.
      const std::int64_t day = i * kOrderDays / std::max<std::int64_t>(size_.orders, 1);
      o.start = first.addDays(day);
      // A quarter here is an eighth of the order period, not a calendar quarter: day 365 gives 365
      // x 8 / 730 = 4, and day 729 gives 7.
      o.quarter = static_cast<int>(std::min<std::int64_t>(day * kQuarters / kOrderDays, kQuarters - 1));
      o.planned = std::max(10.0, std::round(random.logNormal(800, 0.8)));
      // Orders started in the last 15 days of the period are mostly still open; of the older ones
      // about 2 in 100 are.
      const bool recent = o.start.daysTo(last) < 15;
      const bool open = recent ? random.chance(0.6) : random.chance(0.02);
      if (open) {
        // An open order has made at most about 60% of its plan, while a finished one ends between
        // 92% and 103% of it.
        o.produced = std::round(o.planned * random.uniform() * 0.6);
      } else {
        o.completion = o.start.addDays(random.between(0, 12));
        o.produced = std::round(o.planned * (0.92 + 0.11 * random.uniform()));
      }
      visit(o);
    }
  }

  // Walks the orders and draws the materials of each. It returns at once without raw materials, as
  // there would be nothing to choose from.
  template <typename F>
  void forEachConsumption(F&& visit) const {
    if (rawCount() == 0) return;
    std::vector<std::int64_t> chosen;
    forEachOrder([&](const Order& o) {
      Random random = orderRandom(seed_, o.index, 2);
      const std::int64_t orders = std::max<std::int64_t>(size_.orders, 1);
      // Shares the rows out by differences of running totals, so the rounding doesn't accumulate:
      // 7 rows over 3 orders give 2, 2 and 3. The cap at the number of raw materials is needed
      // because an order never repeats one; where it applies, fewer rows are written than the size
      // asks for.
      const std::int64_t count =
          std::min((o.index + 1) * size_.consumptions / orders - o.index * size_.consumptions / orders, rawCount());
      chosen.clear();
      for (std::int64_t k = 0; k < count; ++k) {
        std::int64_t m = static_cast<std::int64_t>(materialChoice_->draw(random));
        // A material already chosen is drawn again up to 20 times, since popular ones repeat
        // often. After that the search steps to the next index, wrapping round, and must end
        // because the cap on count leaves one free.
        for (int tries = 0; std::find(chosen.begin(), chosen.end(), m) != chosen.end(); ++tries)
          m = tries < 20 ? static_cast<std::int64_t>(materialChoice_->draw(random)) : (m + 1) % rawCount();
        chosen.push_back(m);
        visit(o, consumption(o, m, random));
      }
    });
  }

  Consumption consumption(const Order& o, std::int64_t m, Random& random) const {
    const auto i = static_cast<std::size_t>(m);
    Consumption c;
    c.material = m;
    // Seeded without the order, so orders that draw the same material in the same branch and
    // quarter agree on how many sub-lots the lot has. The shifts keep the parts in separate bits:
    // quarters up to 7 stay below bit 4, and materials stay below bit 40.
    Random lotRandom(seed_ ^ (static_cast<std::uint64_t>(o.branch) << 40) ^ (static_cast<std::uint64_t>(m) << 4) ^
                     static_cast<std::uint64_t>(o.quarter));
    const auto subLots = static_cast<int>(lotRandom.between(1, kMaxSubLots));
    c.subLot = static_cast<int>(random.between(1, subLots));
    // The cost scatters around the product's own by a standard deviation of 2%.
    c.unitCost = roundTo(rawCosts_[i] * (1.0 + 0.02 * random.normal()), 4);
    if (random.chance(0.005)) {  // material sent back to stock
      // A return is a negative consumption of 5% to 30% of what the order would need, with planned
      // and lost left at zero.
      c.consumed = -roundTo(o.planned * perUnit_[i] * (0.05 + 0.25 * random.uniform()), 3);
      return c;
    }
    c.planned = roundTo(o.planned * perUnit_[i], 3);
    // The factor of two makes the loss average out at the material's rate: at 0.02, a plan of 100
    // loses between 0 and 4.
    c.lost = roundTo(c.planned * lossRate_[i] * 2.0 * random.uniform(), 3);
    // Consumption includes the loss: a plan of 100 with 2 lost and a deviation of +1 gives 103 + 2
    // = 105.
    c.consumed = roundTo(c.planned * (1.0 + 0.03 * random.normal()) + c.lost, 3);
    return c;
  }

  // Built from quarter and material alone, so the same number can occur in several branches and
  // the branch is needed to tell them apart. Quarter 5 and material index 12 give L242-000013:
  // year 2024, second quarter, material 13.
  std::string lotNumber(const Order& o, const Consumption& c) const {
    const QDate first = DemoData::firstOrderDate();
    const int year = first.year() + o.quarter / 4;
    return 'L' + zeroPadded(year % 100, 2) + std::to_string(o.quarter % 4 + 1) + '-' + zeroPadded(c.material + 1, 6);
  }

  std::uint64_t seed_;
  DemoData::Size size_;
  TreeShape shape_;
  // The material and product choices stay null until writeProducts ends; only the branch choice
  // exists from construction.
  std::unique_ptr<WeightedChoice> branchChoice_, materialChoice_, productChoice_;
  std::vector<std::int64_t> mainCodes_, rawCodes_;
  // These three run parallel to rawCodes_, and a Consumption's material is the index into them.
  std::vector<double> rawCosts_, perUnit_, lossRate_;
};

}  // namespace

// The match is exact and case-sensitive; a new name must also be added to sizeNames.
std::optional<DemoData::Size> DemoData::namedSize(const QString& name) {
  if (name == u"tiny") return Size{3, 24, 20, 60};
  if (name == u"demo") return Size{5, 600, 2000, 20000};
  if (name == u"1m") return Size{8, 5000, 100000, 1000000};
  if (name == u"10m") return Size{12, 20000, 1000000, 10000000};
  return std::nullopt;
}

QStringList DemoData::sizeNames() {
  return {QStringLiteral("tiny"), QStringLiteral("demo"), QStringLiteral("1m"), QStringLiteral("10m")};
}

// Uses the same shape as the product codes, so mask and codes have the same widths: 600 products
// give 9.99.999, and more than 400000 give 99.999.99999.
DemoData::Picture DemoData::pictureFor(const Size& size) {
  const TreeShape s = shapeFor(size.products);
  auto nines = [](int n) { return QString(n, QLatin1Char('9')); };
  return {QStringLiteral("%1.%2.%3;1;_").arg(nines(s.digits1), nines(s.digits2), nines(s.digits3)), 3};
}

// Also fixes the years in the lot numbers; 730 days from here end on 31 December 2024.
QDate DemoData::firstOrderDate() { return QDate(2023, 1, 2); }

// Rows are written before the rows that name them: branches and products before orders, and lots
// before consumption.
void DemoData::generate(std::uint64_t seed, const Size& size, RowSink& sink, const Progress& progress) {
  Company company(seed, size);
  std::int64_t done = 0;
  const std::int64_t total = size.branches + 1 + company.allProducts() + size.orders + size.consumptions;
  // Limits progress to roughly 200 calls however large the load is; the minimum of 1 avoids a
  // remainder by zero.
  const std::int64_t step = std::max<std::int64_t>(total / 200, 1);
  auto tick = [&] {
    if (++done % step == 0 && progress) progress(done, total);
  };
  company.writeBranches(sink);
  company.writePicture(sink);
  company.writeProducts(sink, tick);
  company.writeOrders(sink, tick);
  company.writeLots(sink);
  company.writeConsumption(sink, tick);
  // Branches, the picture, tree headings and lots don't tick, so the count alone may stop short of
  // the total; this call reports the end.
  if (progress) progress(total, total);
}

void DemoData::load(QSqlDatabase& db, std::uint64_t seed, const Size& size, const Progress& progress) {
  // Must be read before the tables are made, as it also decides whether the indexes are created
  // after the load.
  const bool fresh = !Schema::exists(db);
  if (fresh) Schema::createTables(db);
  // Every table is checked before the first row is written, so a refusal leaves existing rows
  // untouched.
  for (const QString& table : Schema::tableNames()) {
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && q.next() && q.value(0).toLongLong() > 0)
      throw DatabaseError(QStringLiteral("demo data refused: table %1 already holds rows").arg(table),
                          QStringLiteral("Os dados de demonstração não foram gerados: a tabela %1 já contém "
                                         "registros.")
                              .arg(table));
  }
  BulkLoader::run(db, [&](RowSink& sink) { generate(seed, size, sink, progress); });
  if (fresh) Schema::createIndexes(db);
  Schema::refreshStatistics(db);
}
