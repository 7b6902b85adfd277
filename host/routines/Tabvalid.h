#pragma once

#include "TDBPicture.h"

#include <QString>

#include <bitset>

class TDataSource;

// The options of a code validation: a set over the ordinals 0 to 12, held in 16 bits.
enum TValidOption : int {
  voObrigatorio = 0,    // an empty code is refused
  voZerosEsquerda = 1,  // a level typed short is completed with zeros on its left
};
constexpr int kValidOptionCount = 13;

class TValidOptions {
 public:
  constexpr TValidOptions() = default;
  constexpr TValidOptions(std::initializer_list<TValidOption> options) {
    for (TValidOption o : options) bits_ = static_cast<quint16>(bits_ | (1u << o));
  }
  constexpr bool contains(TValidOption o) const { return bits_ & (1u << o); }
  constexpr quint16 value() const { return bits_; }
  friend constexpr bool operator==(TValidOptions a, TValidOptions b) { return a.bits_ == b.bits_; }

 private:
  quint16 bits_ = 0;
};
static_assert(sizeof(TValidOptions) == 2);

namespace Tabvalid {
// Checks a code typed under the picture's mask and rewrites it to the form the database stores:
// the levels given, with their literals, without the blanks of the levels not typed
// ("1.01.   " becomes "1.01"). A level typed in part, or a level after one left blank, is refused
// with a message (through Consiste::MensErro, so the operation ends) when raiseOnError is true;
// otherwise the result says so. description names the code in messages ("Código" when empty).
// The data source is accepted for the platform's call shape; codes are checked on their own.
bool ValidEx(TDataSource* source, TPictType type, QString& code, TValidOptions options, const QString& description,
             bool raiseOnError);

// The same check against a given picture, without the database.
bool ValidCode(const TDBPicture& picture, QString& code, TValidOptions options, const QString& description, bool raiseOnError);
}  // namespace Tabvalid
