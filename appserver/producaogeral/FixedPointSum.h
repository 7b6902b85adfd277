#pragma once

#include <QtGlobal>

#include <cmath>

__extension__ typedef __int128 FixedPointWord;

// A sum of doubles that comes out the same whatever order its terms arrive in, so that a
// curve summed by several threads over parts of the table, or read by the engine in another
// order, gives the same totals to the last bit. Each term is cut to a multiple of 2^-56 (far
// below the six decimals the curve carries) and the multiples are added as integers, which is
// exact and free of order. A term too large for the integer (from 2^44 up, or not finite) is
// refused by tryAdd and goes to a plain double beside it (CurveSum).
class FixedPointSum {
 public:
  bool tryAdd(double term) {
    if (!(std::fabs(term) < kLargestTerm)) return false;
    // Scaling by powers of two is exact here: no result leaves the range of normal doubles.
    const double scaled = term * kScale;
    if (std::fabs(scaled) < 0x1p63) {
      fixed_ += static_cast<qint64>(scaled);
      return true;
    }
    // Two words of the scaled magnitude, both exact: the high part is a whole number below
    // 2^36, and taking it away leaves a remainder below 2^64 that a double holds exactly.
    const double magnitude = std::fabs(scaled);
    const double high = std::trunc(magnitude * 0x1p-64);
    const double low = magnitude - high * 0x1p64;
    const FixedPointWord whole = (static_cast<FixedPointWord>(static_cast<quint64>(high)) << 64) | static_cast<quint64>(low);
    fixed_ += scaled < 0 ? -whole : whole;
    return true;
  }

  void add(const FixedPointSum& other) { fixed_ += other.fixed_; }

  double value() const { return static_cast<double>(fixed_) / kScale; }

 private:
  static constexpr double kScale = 0x1p56;
  // Below this a term scales to less than 2^100, so 2^27 of them fit the integer.
  static constexpr double kLargestTerm = 0x1p44;

  FixedPointWord fixed_ = 0;
};

// A FixedPointSum with the plain double for the terms it refuses.
struct CurveSum {
  FixedPointSum fixed;
  double large = 0;

  void add(double term) {
    if (!fixed.tryAdd(term)) large += term;
  }
  void add(const CurveSum& other) {
    fixed.add(other.fixed);
    large += other.large;
  }
  double value() const { return fixed.value() + large; }
};
