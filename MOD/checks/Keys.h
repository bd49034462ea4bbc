// SPDX-License-Identifier: GPL-2.0-or-later
// Names as engines compare them, each one number (Key), and an index of a
// list of such names: what the index of a WAD's resources and the gathering
// of the maps' names share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Resources {

// A name as engines compare it (Names::EngineKey): letters in upper case,
// NUL from the first NUL on. 0 for an empty name.
using Key = std::uint64_t;

// The key of a name the tool itself spells ("SIDEDEFS"), as it is.
constexpr Key Named(const char* text) {
  Key key = 0;
  for (int i = 0; i < 8 && text[i] != '\0'; ++i) key |= static_cast<Key>(static_cast<std::uint8_t>(text[i])) << (8 * i);
  return key;
}

// An index of the names of a list (name(n) gives the n-th): open addressing
// over their numbers + 1, 0 for an empty slot.
struct NameSlots {
  std::vector<std::uint32_t>& slots;  // a power of two of them, at least 64

  static std::size_t SlotOf(Key name, std::size_t mask) {
    return static_cast<std::size_t>((name * 0x9E3779B97F4A7C15ull) >> 40) & mask;
  }
  // The number of `name`, or SIZE_MAX with `slot` where it would go.
  template <class NameOf>
  std::size_t Find(Key name, const NameOf& nameOf, std::size_t& slot) const {
    const std::size_t mask = slots.size() - 1;
    for (slot = SlotOf(name, mask); slots[slot] != 0; slot = (slot + 1) & mask)
      if (nameOf(slots[slot] - 1) == name) return slots[slot] - 1;
    return SIZE_MAX;
  }
  // Name number `count - 1`, just added to the list, at the slot Find gave.
  template <class NameOf>
  void Add(std::size_t slot, std::size_t count, const NameOf& nameOf) {
    slots[slot] = static_cast<std::uint32_t>(count);
    if (count * 2 <= slots.size()) return;
    std::vector<std::uint32_t> more(slots.size() * 2, 0);
    const std::size_t mask = more.size() - 1;
    for (std::uint32_t n = 1; n <= count; ++n) {
      std::size_t s = SlotOf(nameOf(n - 1), mask);
      while (more[s] != 0) s = (s + 1) & mask;
      more[s] = n;
    }
    slots.swap(more);
  }
  // The number of `name` in `list`, where make() adds it when new.
  template <class List, class NameOf, class Make>
  std::size_t FindOrAdd(Key name, List& list, const NameOf& nameOf, const Make& make) {
    std::size_t slot = 0;
    const std::size_t n = Find(name, nameOf, slot);
    if (n != SIZE_MAX) return n;
    list.push_back(make());
    Add(slot, list.size(), nameOf);
    return list.size() - 1;
  }
  void Clear() {
    if (slots.size() > 64) slots.assign(64, 0);
    else std::fill(slots.begin(), slots.end(), 0);
  }
};

// The uses of one WAD by (kind, name), in order of first use. A map names
// the same texture in field after field, so the last name added is looked

}  // namespace Resources
