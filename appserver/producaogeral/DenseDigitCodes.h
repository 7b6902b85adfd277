#pragma once

#include <QtGlobal>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

// Values by product code as one array indexed by the code's digits, where every code added is a
// text of the same number of decimal digits (as product codes usually are) and the numbers run
// without large gaps: a look-up then reads a small array instead of a hash table of megabytes at
// random. Such a code is the only text of its length with its number, so a code of that many
// digits finds its value here or has none; any other code is looked up the usual way.
template <typename Value>
class DenseDigitCodes {
 public:
  static constexpr size_t kMaxDigits = 18;  // every such number fits a qint64

  // While the codes are read; a code of any other shape leaves the table unbuilt.
  void add(std::string_view code, const Value& value) {
    if (!fits_) return;
    qint64 number = 0;
    if ((!entries_.empty() && code.size() != digits_) || !numberOf(code, &number)) {
      fits_ = false;
      entries_ = {};
      return;
    }
    digits_ = code.size();
    entries_.emplace_back(number, value);
  }

  // Once every code is added; false (and nothing kept) when the codes do not have that shape.
  bool build() {
    if (!fits_ || entries_.empty()) return clear();
    const auto [low, high] =
        std::minmax_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const qint64 first = low->first, last = high->first;
    if (static_cast<quint64>(last - first) + 1 > 4 * static_cast<quint64>(entries_.size()) + 4096) return clear();
    first_ = first;
    table_.assign(static_cast<size_t>(last - first + 1), Entry{});
    for (const auto& [number, value] : entries_) table_[static_cast<size_t>(number - first)] = {value, true};
    entries_ = {};
    return true;
  }

  bool empty() const { return table_.empty(); }

  // Whether the code is of the form this table answers for; then *value is its value, or null.
  bool find(std::string_view code, const Value** value) const {
    qint64 number = 0;
    if (table_.empty() || code.size() != digits_ || !numberOf(code, &number)) return false;
    const auto at = static_cast<quint64>(number - first_);
    *value = at < table_.size() && table_[at].present ? &table_[at].value : nullptr;
    return true;
  }

 private:
  struct Entry {
    Value value{};
    bool present = false;
  };

  static bool numberOf(std::string_view text, qint64* out) {
    if (text.empty() || text.size() > kMaxDigits) return false;
    qint64 n = 0;
    for (const char c : text) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
  }
  bool clear() {
    entries_ = {};
    table_ = {};
    return false;
  }

  bool fits_ = true;
  size_t digits_ = 0;
  qint64 first_ = 0;
  std::vector<std::pair<qint64, Value>> entries_;  // while the codes are added
  std::vector<Entry> table_;
};
