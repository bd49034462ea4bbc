// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a small sample pwad and a replacement list for it into the current
// folder: sample.wad (one map whose walls and floors use a few textures and
// flats, with PNAMES, TEXTURE1 and the flats themselves) and text.dat, which
// renames one texture everywhere and one flat.
#include <cstdio>
#include <string>

#include "WadBuilder.h"

namespace {

bool Write(const char* path, const std::string& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main() {
  using namespace wad_builder;
  std::string wad = Build({
      {"MAP01", ""},
      {"SIDEDEFS", Sidedef("-", "-", "STARTAN3") + Sidedef("STARTAN3", "-", "-") + Sidedef("-", "STEP1", "STARTAN3") +
                       Sidedef("-", "-", "DOOR3")},
      {"SECTORS", Sector("FLOOR0_1", "CEIL3_5") + Sector("FLOOR0_1", "F_SKY1")},
      {"PNAMES", Pnames({"WALL00_3", "DOOR3_1", "STEP1_1"})},
      {"TEXTURE1", Textures({"STARTAN3", "DOOR3", "STEP1"})},
      {"F_START", ""},
      {"FLOOR0_1", std::string(4096, '\x60')},
      {"CEIL3_5", std::string(4096, '\x61')},
      {"F_END", ""},
  }).bytes;
  const std::string list = "STARTAN3=BRICK7.\r\nFLOOR0_1=GRASS1.\r\n";
  if (!Write("sample.wad", wad) || !Write("text.dat", list)) {
    std::perror("make_sample");
    return 1;
  }
  std::printf("wrote sample.wad (%zu bytes) and text.dat\n", wad.size());
  return 0;
}
