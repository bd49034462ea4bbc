// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the clash finder, of the proposals and of the tool's
// --clashes run share: small pwads and bases built in memory, and a fixture
// that writes them to a scratch folder, reads them and finds their clashes,
// or runs the tool there.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "Files.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "clashes/Proposals.h"

namespace clashes_fixture {

using test_files::Bytes;
using test_files::Scratch;
using test_files::WriteFile;
using wad_builder::Lump;
using wad_builder::TextureLumps;

inline Bytes MakeWad(const std::vector<Lump>& lumps) { return wad_builder::Build(lumps).bytes; }

// A map whose one sidedef and one sector name this texture and flat.
inline std::vector<Lump> MapLumps(const std::string& marker, const std::string& upper, const std::string& floor) {
  return {{marker, ""},
          {"THINGS", Bytes(10, '\0')},
          {"SIDEDEFS", wad_builder::Sidedef(upper, "-", "-")},
          {"SECTORS", wad_builder::Sector(floor, floor)}};
}

inline Bytes Graphic(char fill, std::size_t size = 40) { return Bytes(size, fill); }

template <class Part>
inline void Append(std::vector<Lump>& to, const Part& part) {
  to.insert(to.end(), part.begin(), part.end());
}

inline std::vector<Lump> Patches(char p1) {
  return {{"P_START", ""}, {"P1", Graphic(p1)}, {"P2", Graphic('2')}, {"P3", Graphic('3')}, {"P_END", ""}};
}

class ClashesFixture : public testing::Test {
 protected:
  void SetUp() override { ::Files::StartUp(); }

  // Writes the WADs, reads them (bases first) and finds the pwad's clashes among the kinds kept.
  ::Clashes::Result FindIn(const Bytes& pwad, const std::vector<Bytes>& bases,
                           std::function<bool(::Wad::NameClass)> keeps = [](::Wad::NameClass) { return true; }) {
    Load({pwad}, bases, false);
    return ::Clashes::Find(sources_.back(), std::span(sources_.data(), bases.size()), keeps);
  }
  // The same for several pwads (pwad1.wad, pwad2.wad...) over the bases, in one run.
  std::vector<::Clashes::Result> FindAllIn(const std::vector<Bytes>& pwads, const std::vector<Bytes>& bases,
                                           std::function<bool(::Wad::NameClass)> keeps = [](::Wad::NameClass) { return true; }) {
    Load(pwads, bases, true);
    return ::Clashes::FindAll(std::span(sources_.data() + bases.size(), pwads.size()), std::span(sources_.data(), bases.size()),
                              keeps);
  }
  // Writes and reads the bases, then the pwads (pwad.wad, or pwad1.wad... when numbered).
  void Load(const std::vector<Bytes>& pwads, const std::vector<Bytes>& bases, bool numbered) {
    // The files of a call before are closed first: a file left open cannot be
    // deleted on Windows, and would keep the scratch folder.
    CloseAll();
    const std::size_t n = bases.size() + pwads.size();
    files_ = std::vector<::Files::File>(n);
    sources_ = std::vector<::Clashes::Source>(n);
    for (std::size_t k = 0; k < n; ++k) {
      const bool base = k < bases.size();
      std::string name = base       ? "base" + std::to_string(k + 1) + ".wad"
                         : numbered ? "pwad" + std::to_string(k - bases.size() + 1) + ".wad"
                                    : "pwad.wad";
      std::string path = (scratch_ / name).string();
      WriteFile(path, base ? bases[k] : pwads[k - bases.size()]);
      ::Files::OpenForReading(files_[k], {path.data(), path.size()});
      ::Files::FileInfo info;
      ::Files::Inspect(files_[k], info);
      sources_[k].label = name;
      EXPECT_TRUE(::Clashes::Read(files_[k], info.size, !base, sources_[k]));
    }
  }
  void TearDown() override { CloseAll(); }
  void CloseAll() {
    for (::Files::File& f : files_) ::Files::CloseFile(f);
  }

  child_process::Ending Tool(const std::vector<std::string>& args) {
    return child_process::RunProgram(TOLVEK_BINARY, {.args = args, .dir = scratch_.dir.string()});
  }

  // "NAME kind: proposal" or "NAME kind: - reason" per clash.
  static std::vector<std::string> Table(const ::Clashes::Result& r) {
    std::vector<std::string> rows;
    for (const ::Clashes::Clash& c : r.clashes)
      rows.push_back(c.name + " " + std::string(::Clashes::KindText(c.kind)) + ": " +
                     (c.proposal.empty() ? "- " + c.reason.substr(0, 24) : c.proposal));
    return rows;
  }

  Scratch scratch_{"clashes"};
  std::vector<::Files::File> files_;
  std::vector<::Clashes::Source> sources_;
};

// The pair of the rules: a clashing flat whose first new name is taken, a
// clashing patch that two textures use, one that only one texture uses, a
// switch whose SW2 half is identical, an animation range, identical
// textures, a long name, a name the maps spell in lower case.
struct Pair {
  Bytes pwad, base;
};
inline Pair RulesPair() {
  std::vector<Lump> pwad, base;
  Append(pwad, TextureLumps({
                   {"SAME1", 64, 128, {{"PSAME"}}},
                   {"TEXB1", 64, 128, {{"PATCHB"}}},
                   {"TEXB2", 64, 128, {{"PATCHB", 0, 64}}},
                   {"TEXC", 64, 128, {{"PATC"}}},
                   {"SW1GRN", 64, 128, {{"PSAME"}, {"PATCHB"}}},
                   {"SW2GRN", 64, 128, {{"PSAME"}}},
                   {"GLOWWALA", 64, 64, {{"PSAME"}}},
                   {"GLOWWALB", 64, 128, {{"PSAME"}}},
                   {"GLOWWALC", 64, 64, {{"PSAME"}}},
                   {"WALLDOR7", 64, 128, {{"PSAME", 8, 0}}},
               }));
  Append(base, TextureLumps({
                   {"SAME1", 64, 128, {{"PSAME"}}},
                   {"TEXB1", 64, 128, {{"PATCHB"}}},
                   {"TEXC", 64, 128, {{"PATC"}}},
                   {"SW1GRN", 64, 128, {{"PSAME"}}},
                   {"SW2GRN", 64, 128, {{"PSAME"}}},
                   {"GLOWWALA", 64, 128, {{"PSAME"}}},
                   {"GLOWWALB", 64, 128, {{"PSAME"}}},
                   {"GLOWWALC", 64, 128, {{"PSAME"}}},
                   {"WALLDOR7", 64, 128, {{"PSAME"}}},
               }));
  pwad.push_back({"ANIMATED", wad_builder::Animated({{1, "GLOWWALC", "GLOWWALA"}})});
  Append(pwad, MapLumps("MAP01", "texb1", "FLATA"));
  Append(base, MapLumps("MAP01", "SAME1", "FLATA_A"));  // the first new name of FLATA is taken
  Append(pwad, std::vector<Lump>{{"F_START", ""}, {"FLATA", Graphic('a', 4096)}, {"FLATB", Graphic('b', 4096)}, {"F_END", ""}});
  Append(base, std::vector<Lump>{{"F_START", ""}, {"FLATA", Graphic('A', 4096)}, {"FLATB", Graphic('b', 4096)}, {"F_END", ""}});
  Append(pwad, std::vector<Lump>{{"P_START", ""}, {"PSAME", Graphic('s')}, {"PATCHB", Graphic('b')}, {"PATC", Graphic('c')}, {"P_END", ""}});
  Append(base, std::vector<Lump>{{"P_START", ""}, {"PSAME", Graphic('s')}, {"PATCHB", Graphic('B')}, {"PATC", Graphic('C', 41)}, {"P_END", ""}});
  return {MakeWad(pwad), MakeWad(base)};
}

}  // namespace clashes_fixture
