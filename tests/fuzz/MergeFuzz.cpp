// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: random pwads (lumps of names that matter to the merge, with
// random bytes) -> their merge. Checks that the composition refuses or
// succeeds without reading outside any lump; that a merged pwad it writes
// reads back with the tests' own reading, entry for entry, its texture list
// resolving every patch through its PNAMES; and that adding another list's
// textures to a lump gives a list of the sum of both.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "WadReading.h"
#include "wad/Merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  static const char* const names[] = {"PNAMES",  "TEXTURE1", "TEXTURE2", "F_START", "F_END",  "FF_START", "P_START",
                                      "P_END",   "P1_START", "S_START",  "SS_END",  "TX_START", "TX_END", "MAP01",
                                      "THINGS",  "SIDEDEFS", "TEXTMAP",  "ENDMAP",  "MAPINFO", "WALL",   "wall"};
  const bool takeLater = fuzz.ConsumeBool();
  const unsigned inputCount = fuzz.ConsumeIntegralInRange<unsigned>(1, 3);
  std::vector<std::vector<std::string>> bytes(inputCount);
  std::vector<std::vector<Merge::Lump>> inputs(inputCount);
  for (unsigned i = 0; i < inputCount; ++i) {
    const unsigned lumps = fuzz.ConsumeIntegralInRange<unsigned>(0, 8);
    bytes[i].reserve(lumps);  // the lumps borrow these bytes
    for (unsigned k = 0; k < lumps; ++k) {
      Merge::Lump l;
      const std::string name = names[fuzz.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)];
      std::copy(name.begin(), name.end(), l.name.begin());
      bytes[i].push_back(fuzz.ConsumeRandomLengthString(200));
      l.bytes = Merge::Bytes(reinterpret_cast<const std::uint8_t*>(bytes[i].back().data()), bytes[i].back().size());
      inputs[i].push_back(l);
    }
  }
  Merge::Plan plan = Merge::Compose(inputs, takeLater);
  if (!plan.problem.empty()) {
    if (plan.problemInput >= inputCount) __builtin_trap();
  } else if (plan.clashes.empty() || takeLater) {
    std::vector<std::uint8_t> image;
    if (!Merge::Image(plan, image)) __builtin_trap();
    const std::string wad(image.begin(), image.end());
    std::vector<wad_reading::Lump> read = wad_reading::Directory(wad);
    if (read.size() != plan.entries.size()) __builtin_trap();
    for (std::size_t k = 0; k < read.size(); ++k) {
      Merge::Bytes b = Merge::BytesOf(plan, plan.entries[k]);
      if (read[k].data != std::string(b.begin(), b.end())) __builtin_trap();
    }
    // The rebuilt texture list, where there is one, is the one found by name
    // (unless a namespace holds a lump of a texture list's name the merge does not build).
    bool stray = false;
    for (const Merge::Entry& e : plan.entries) {
      const std::string name(e.name.data(), strnlen(e.name.data(), 8));
      stray = stray || (e.built < 0 && (name == "PNAMES" || name == "TEXTURE1" || name == "TEXTURE2"));
    }
    if (!plan.built.empty() && !stray && wad_reading::Textures(read).size() > plan.textures) __builtin_trap();
  }

  // The first input's texture lumps, if any, given the second's textures.
  if (inputCount >= 2 && !bytes[0].empty() && !bytes[1].empty()) {
    const std::string &lump = bytes[0].front(), &from = bytes[1].front();
    const std::string pnames = bytes[0].back(), fromPnames = bytes[1].back();
    auto span = [](const std::string& s) { return Merge::Bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); };
    std::vector<std::uint8_t> out;
    Merge::Name wanted{};
    if (from.size() >= 12) std::copy(from.end() - 8, from.end(), wanted.begin());
    if (Merge::AppendTextures(span(lump), span(pnames), span(from), span(fromPnames), {wanted}, out).empty()) {
      const std::string grown(out.begin(), out.end());
      if (wad_reading::Le32(grown, 0) != wad_reading::Le32(lump, 0) + 1) __builtin_trap();
      wad_reading::Textures({{"PNAMES", pnames}, {"TEXTURE1", grown}});
    }
  }
  return 0;
}
