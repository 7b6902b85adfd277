#include "BrazilianNumber.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace {
const QLocale& brazil() {
  static const QLocale l = [] {
    QLocale b(QLocale::Portuguese, QLocale::Brazil);
    b.setNumberOptions(QLocale::OmitGroupSeparator);
    return b;
  }();
  return l;
}
}  // namespace

// Rounded as a spreadsheet rounds: on the value's decimal form to 15 significant digits (which
// drops the binary noise of a double and of sums), then half away from zero. 2665.975 is
// 2665,98 although its double lies just below.
QString BrazilianNumber::fixed(double value, int decimals, Grouping grouping) {
  if (!std::isfinite(value)) return {};
  decimals = std::clamp(decimals, 0, 15);
  char buffer[512];
  const double magnitude = std::abs(value);
  const int exponent = magnitude > 0 ? static_cast<int>(std::floor(std::log10(magnitude))) : 0;
  const int significant = std::clamp(14 - exponent, decimals, 330);
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, significant);
  const std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
  const size_t point = text.find('.');
  std::string digits(text.substr(0, point));  // the integer part, then the kept decimals
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  for (int i = 0; i < decimals; ++i) digits += static_cast<size_t>(i) < fraction.size() ? fraction[static_cast<size_t>(i)] : '0';
  if (static_cast<size_t>(decimals) < fraction.size() && fraction[static_cast<size_t>(decimals)] >= '5') {
    size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[i - 1];
  }
  const size_t integerDigits = digits.size() - static_cast<size_t>(decimals);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 2);
  // A value that rounds to zero prints as zero, never as "-0,00".
  if (std::signbit(value) && digits.find_first_not_of('0') != std::string::npos) out += '-';
  for (size_t i = 0; i < integerDigits; ++i) {
    if (grouping == Grouping::Grouped && i > 0 && (integerDigits - i) % 3 == 0) out += '.';
    out += digits[i];
  }
  if (decimals > 0) {
    out += ',';
    out.append(digits, integerDigits, std::string::npos);
  }
  return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString BrazilianNumber::shortest(double value) { return brazil().toString(value, 'g', 15); }

std::optional<double> BrazilianNumber::parse(const QString& text) {
  bool ok = false;
  const double c = QLocale::c().toDouble(text, &ok);
  if (ok) return c;
  const double local = brazil().toDouble(text, &ok);
  if (ok) return local;
  return std::nullopt;
}
