#pragma once

#include <QtGlobal>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A key of at most 16 bytes in two words: the curve's keys (branch and product codes, an order
// number) are short, and comparing two words is one step where a text key takes several.
struct PackedKey {
  quint64 words[2] = {0, 0};
  bool operator==(const PackedKey& o) const { return words[0] == o.words[0] && words[1] == o.words[1]; }
};

namespace PackedKeys {
// Two texts as one key: both lengths, then the bytes; false when they do not fit.
inline bool packTexts(std::string_view first, std::string_view second, PackedKey* key) {
  if (first.size() + second.size() > 14) return false;
  char bytes[16] = {};
  bytes[0] = static_cast<char>(first.size());
  bytes[1] = static_cast<char>(second.size());
  std::memcpy(bytes + 2, first.data(), first.size());
  std::memcpy(bytes + 2 + first.size(), second.data(), second.size());
  std::memcpy(key->words, bytes, 16);
  return true;
}

inline std::pair<std::string, std::string> unpackTexts(const PackedKey& key) {
  char bytes[16];
  std::memcpy(bytes, key.words, 16);
  const auto firstSize = static_cast<size_t>(bytes[0]), secondSize = static_cast<size_t>(bytes[1]);
  return {std::string(bytes + 2, firstSize), std::string(bytes + 2 + firstSize, secondSize)};
}

// A text of up to 15 bytes.
inline bool packText(std::string_view text, PackedKey* key) {
  if (text.size() > 15) return false;
  char bytes[16] = {};
  bytes[0] = static_cast<char>(text.size());
  std::memcpy(bytes + 1, text.data(), text.size());
  std::memcpy(key->words, bytes, 16);
  return true;
}

// A text of up to 7 bytes and a whole number.
inline bool packTextAndNumber(std::string_view text, qint64 number, PackedKey* key) {
  if (text.size() > 7) return false;
  char bytes[8] = {};
  bytes[0] = static_cast<char>(text.size());
  std::memcpy(bytes + 1, text.data(), text.size());
  std::memcpy(&key->words[0], bytes, 8);
  key->words[1] = static_cast<quint64>(number);
  return true;
}
}  // namespace PackedKeys

// An open-addressing table of packed keys: one memory access per look-up where a node-based
// map takes several, which matters at ten million rows.
template <typename Value>
class PackedKeyTable {
 public:
  explicit PackedKeyTable(size_t expected = 512) : slots_(capacityFor(expected)) {}

  // The value of the key, made (value-initialized) when the key is new.
  Value& at(const PackedKey& key) {
    size_t i = hashOf(key) & (slots_.size() - 1);
    for (;;) {
      Slot& s = slots_[i];
      if (!s.used) {
        if ((used_ + 1) * 2 > slots_.size()) {
          grow();
          return at(key);
        }
        s.used = true;
        s.key = key;
        ++used_;
        return s.value;
      }
      if (s.key == key) return s.value;
      i = (i + 1) & (slots_.size() - 1);
    }
  }

  const Value* find(const PackedKey& key) const {
    size_t i = hashOf(key) & (slots_.size() - 1);
    for (;;) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
      i = (i + 1) & (slots_.size() - 1);
    }
  }

  template <typename F>
  void forEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.used) f(s.key, s.value);
  }
  size_t size() const { return used_; }

 private:
  struct Slot {
    PackedKey key;
    Value value{};
    bool used = false;
  };
  static size_t capacityFor(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    return capacity;
  }
  static size_t hashOf(const PackedKey& k) {
    quint64 h = k.words[0] * 0x9E3779B97F4A7C15ull ^ (k.words[1] + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    used_ = 0;
    for (Slot& s : old)
      if (s.used) at(s.key) = std::move(s.value);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};
