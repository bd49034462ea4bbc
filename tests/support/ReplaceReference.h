// SPDX-License-Identifier: GPL-2.0-or-later
// The one reference replace of the tests and fuzz targets, to check the
// tool and its engine against: one plain pass per pair over the bytes,
// leftmost first, no overlap, every 8 bytes that equal the old name replaced.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace replace_reference {

// The positions one pass took (replaced) and declined (matched, but refused
// by `accept`; those take no part in the overlap rule), ascending.
struct Places {
  std::vector<std::uint64_t> taken;
  std::vector<std::uint64_t> declined;
};

// One pass of the 8 bytes at `from` over data (a std::string or a vector of
// bytes), replacing each occurrence that accept(position) takes (every one,
// without accept) with the 8 bytes at `to`. Returns the number replaced.
template <class Bytes>
std::size_t Pass(Bytes& data, const void* from, const void* to,
                 const std::function<bool(std::uint64_t)>& accept = nullptr, Places* places = nullptr) {
  std::size_t count = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(data.data());
  for (std::size_t i = 0; i + 8 <= data.size();) {
    if (std::memcmp(bytes + i, from, 8) != 0) {
      ++i;
    } else if (accept != nullptr && !accept(i)) {
      if (places != nullptr) places->declined.push_back(i);
      ++i;
    } else {
      std::memcpy(bytes + i, to, 8);
      if (places != nullptr) places->taken.push_back(i);
      ++count;
      i += 8;
    }
  }
  return count;
}

// The passes of the pairs in order (each pair's from and to hold 8 bytes at
// data()); returns each pass's count.
template <class Bytes, class Pairs>
std::vector<std::size_t> PassByPair(Bytes& data, const Pairs& pairs) {
  std::vector<std::size_t> counts;
  for (const auto& [from, to] : pairs) counts.push_back(Pass(data, from.data(), to.data()));
  return counts;
}

}  // namespace replace_reference
