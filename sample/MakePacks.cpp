// SPDX-License-Identifier: GPL-2.0-or-later
// Writes three packs over an IWAD into the current folder, for the worked
// example of --clashes and --merge: packa.wad, packb.wad and packc.wad, each
// with a map of its own (MAP21 to MAP23) and its own versions of two of the
// IWAD's textures and of one of its flats, clashing with the IWAD and with
// each other (PackMaker.h says how).
// Usage: make_packs IWAD [TEXTURE TEXTURE KEPT FLAT MAP]
//   (default: STARTAN3 STONE2 SUPPORT3 FLAT20 MAP01, names of Doom II's IWADs)
#include <cstdio>
#include <exception>
#include <string>

#include "PackMaker.h"

namespace {

bool Read(const char* path, std::string& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

bool Write(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 7) {
    std::fprintf(stderr, "usage: make_packs IWAD [TEXTURE TEXTURE KEPT FLAT MAP]\n");
    return 2;
  }
  pack_maker::Over over{"STARTAN3", "STONE2", "SUPPORT3", "FLAT20", "MAP01"};
  if (argc == 7) over = {argv[2], argv[3], argv[4], argv[5], argv[6]};
  std::string base;
  if (!Read(argv[1], base)) {
    std::perror(argv[1]);
    return 1;
  }
  try {
    for (const pack_maker::Plan& plan : pack_maker::Plans()) {
      const std::string pack = pack_maker::MakePack(base, over, plan);
      if (!Write(plan.file, pack)) {
        std::perror(plan.file.c_str());
        return 1;
      }
      std::printf("wrote %s (%zu bytes): %s over %s's %s\n", plan.file.c_str(), pack.size(), plan.map.c_str(), argv[1],
                  over.geometry.c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_packs: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
