// Writes a small sample pwad and a replacement list for it into the current
// folder: sample.wad (one map whose walls and floors use a few textures and
// flats, with PNAMES, TEXTURE1 and the flats themselves) and text.dat, which
// renames one texture everywhere and one flat.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Int16(Bytes& b, int v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void Int32(Bytes& b, std::int64_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>((v >> (8 * k)) & 0xFF));
}

void Name(Bytes& b, const char* name) {
  char field[8] = {};
  std::memcpy(field, name, strnlen(name, 8));
  b.insert(b.end(), field, field + 8);
}

struct Lump {
  const char* name;
  Bytes data;
};

bool Write(const char* path, const Bytes& bytes) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main() {
  std::vector<Lump> lumps;
  lumps.push_back({"MAP01", {}});
  Bytes sidedefs;
  const char* walls[][3] = {{"-", "-", "STARTAN3"}, {"STARTAN3", "-", "-"}, {"-", "STEP1", "STARTAN3"}, {"-", "-", "DOOR3"}};
  for (auto& wall : walls) {
    Int16(sidedefs, 0);
    Int16(sidedefs, 0);
    Name(sidedefs, wall[0]);
    Name(sidedefs, wall[1]);
    Name(sidedefs, wall[2]);
    Int16(sidedefs, 0);
  }
  Bytes sectors;
  const char* flats[][2] = {{"FLOOR0_1", "CEIL3_5"}, {"FLOOR0_1", "F_SKY1"}};
  for (auto& flat : flats) {
    Int16(sectors, 0);
    Int16(sectors, 128);
    Name(sectors, flat[0]);
    Name(sectors, flat[1]);
    Int16(sectors, 160);
    Int16(sectors, 0);
    Int16(sectors, 0);
  }
  lumps.push_back({"SIDEDEFS", sidedefs});
  lumps.push_back({"SECTORS", sectors});
  Bytes pnames;
  Int32(pnames, 3);
  Name(pnames, "WALL00_3");
  Name(pnames, "DOOR3_1");
  Name(pnames, "STEP1_1");
  lumps.push_back({"PNAMES", pnames});
  const char* textures[] = {"STARTAN3", "DOOR3", "STEP1"};
  Bytes texture1;
  Int32(texture1, 3);
  for (int i = 0; i < 3; ++i) Int32(texture1, 4 + 4 * 3 + i * 32);
  for (int i = 0; i < 3; ++i) {
    Name(texture1, textures[i]);
    Int32(texture1, 0);    // masked
    Int16(texture1, 64);   // width
    Int16(texture1, 128);  // height
    Int32(texture1, 0);    // obsolete
    Int16(texture1, 1);    // patch count
    Int16(texture1, 0);    // origin x
    Int16(texture1, 0);    // origin y
    Int16(texture1, i);    // patch
    Int16(texture1, 1);
    Int16(texture1, 0);
  }
  lumps.push_back({"TEXTURE1", texture1});
  lumps.push_back({"F_START", {}});
  lumps.push_back({"FLOOR0_1", Bytes(4096, 0x60)});
  lumps.push_back({"CEIL3_5", Bytes(4096, 0x61)});
  lumps.push_back({"F_END", {}});

  Bytes wad = {'P', 'W', 'A', 'D'};
  Int32(wad, static_cast<std::int64_t>(lumps.size()));
  Int32(wad, 0);  // the directory's place, set below
  std::vector<std::pair<std::int64_t, std::int64_t>> places;
  for (const Lump& lump : lumps) {
    places.push_back({static_cast<std::int64_t>(wad.size()), static_cast<std::int64_t>(lump.data.size())});
    wad.insert(wad.end(), lump.data.begin(), lump.data.end());
  }
  std::int64_t directory = static_cast<std::int64_t>(wad.size());
  for (std::size_t i = 0; i < lumps.size(); ++i) {
    Int32(wad, places[i].first);
    Int32(wad, places[i].second);
    Name(wad, lumps[i].name);
  }
  for (int k = 0; k < 4; ++k) wad[8 + k] = static_cast<std::uint8_t>((directory >> (8 * k)) & 0xFF);

  const std::string list = "STARTAN3=BRICK7.\r\nFLOOR0_1=GRASS1.\r\n";
  if (!Write("sample.wad", wad) || !Write("text.dat", Bytes(list.begin(), list.end()))) {
    std::perror("make_sample");
    return 1;
  }
  std::printf("wrote sample.wad (%zu bytes) and text.dat\n", wad.size());
  return 0;
}
