// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the index of a WAD's resources, of the gathering and of
// the checks share: small WADs of maps, flats and text lumps built in memory,
// and a fixture that writes them to a scratch folder and reads them back.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Files.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "checks/Resources.h"
#include "wad/Wad.h"

namespace resources_fixture {

using test_files::Bytes;
using wad_builder::Lump;
using Tex = wad_builder::Texture;
using wad_builder::Pnames;

inline Bytes BuildWad(const std::vector<Lump>& lumps) { return wad_builder::Build(lumps).bytes; }
inline Bytes Textures(const std::vector<Tex>& textures) { return wad_builder::TextureLump(textures); }

inline Bytes Sidedefs(const std::vector<std::string>& middles) {
  Bytes b;
  for (const std::string& m : middles) b += wad_builder::Sidedef("-", "-", m);
  return b;
}

inline Bytes Sectors(const std::vector<std::pair<std::string, std::string>>& sectors) {
  Bytes b;
  for (const auto& [floor, ceiling] : sectors) b += wad_builder::Sector(floor, ceiling);
  return b;
}

// A map: its marker and the binary lumps (SIDEDEFS and SECTORS with content).
inline std::vector<Lump> Map(const std::string& name, const std::vector<std::string>& middles,
                      const std::vector<std::pair<std::string, std::string>>& sectors) {
  return {{name, ""},           {"THINGS", Bytes(10, '\0')}, {"LINEDEFS", Bytes(14, '\0')},
          {"SIDEDEFS", Sidedefs(middles)}, {"VERTEXES", Bytes(4, '\0')}, {"SECTORS", Sectors(sectors)}};
}

inline std::vector<Lump> Flats(const std::vector<std::string>& names, char fill = 'f') {
  std::vector<Lump> lumps{{"F_START", ""}};
  for (const std::string& n : names) lumps.push_back({n, Bytes(64, fill)});
  lumps.push_back({"F_END", ""});
  return lumps;
}

inline std::vector<Lump> Join(std::initializer_list<std::vector<Lump>> parts) {
  std::vector<Lump> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A UDMF map and the text lumps that name textures, as one WAD.
inline std::vector<Lump> TextWad(const std::string& middle, const std::string& definition, const std::string& patchLump) {
  return {{"MAP01", ""},
          {"TEXTMAP", "namespace = \"zdoom\";\nsidedef { sector = 0; texturemiddle = \"" + middle +
                          "\"; }\nsidedef { sector = 0; texturetop = \"wallc\"; texturebottom = \"-\"; }\n"
                          "sector { texturefloor = \"FLATA\"; textureceiling = \"F_SKY1\"; }\n"},
          {"ENDMAP", ""},
          {"TEXTURES", "Texture \"" + definition +
                           "\", 64, 64 { Patch \"PATCHA\", 0, 0 }\nTexture WALLC, 64, 64 { }\nFlat FLATA, 64, 64 { }\n"},
          {"MAPINFO", "map MAP01 \"A\"\n{\n  sky1 = \"WALLC\"\n}\n"},
          {patchLump, Bytes(30, 'p')},
          {"F_START", ""},
          {"F_SKY1", Bytes(64, 'f')},
          {"F_END", ""}};
}

class ResourcesFixture : public ::testing::Test {
 protected:
  test_files::Scratch scratch{"resources-test"};

  // Reads a WAD's layout and definitions from a file of the scratch folder;
  // `before` (the original) gives the fields' former names.
  struct Read {
    Files::File file, beforeFile;
    Wad::Layout layout;
    Resources::Definitions defs;
    // Closed with the case: a file left open cannot be deleted on Windows.
    ~Read() {
      Files::CloseFile(file);
      Files::CloseFile(beforeFile);
    }
  };
  void ReadWad(const Bytes& bytes, const Bytes& before, Read& r, const std::string& name) {
    test_files::WriteFile(scratch / name, bytes);
    test_files::WriteFile(scratch / (name + ".before"), before);
    std::string path = (scratch / name).string();
    std::string beforePath = (scratch / (name + ".before")).string();
    Files::OpenForReading(r.file, std::span<const char>(path.data(), path.size()));
    Files::OpenForReading(r.beforeFile, std::span<const char>(beforePath.data(), beforePath.size()));
    ASSERT_EQ(r.file.status, Files::FileStatus::ok);
    ASSERT_TRUE(Wad::Read(r.file, bytes.size(), r.layout));
    ASSERT_TRUE(Resources::Read(r.layout, Resources::FileBytes(r.file, bytes.size()),
                                Resources::FileBytes(r.beforeFile, before.size()), false, r.defs));
  }
};

}  // namespace resources_fixture
