// SPDX-License-Identifier: GPL-2.0-or-later
// The checks of the result as engines make them, as a user runs the tool:
// --base, --strict and their messages, on Debian's freedoom WADs and on a
// map-only pwad cut from freedoom2.wad.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace test_files;

// Runs the built tool as a child process and judges it by its exit code, its standard error and
// the files it leaves. A test puts a rename list, and where needed a WAD, into the fixture's
// scratch directory, calls Tool(), then compares either the whole error text or the warnings that
// Warnings() cuts out of it. The tests that read the freedoom WADs skip themselves where these are
// not installed; the others build small WADs in memory. Expected messages are spelled out here, so
// a change of wording in the tool must be made here too.
const char* const freedoom1 = "/usr/share/games/doom/freedoom1.wad";
const char* const freedoom2 = "/usr/share/games/doom/freedoom2.wad";

class LoadCheck : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
  // scratch directory.
  void SetUp() override { ASSERT_FALSE(scratch.dir.empty()); }

  // Each call overwrites list.txt, so a run sees only the list it was given. No working directory
  // is set for the child, which is why callers pass full names made by Path(). The -q leaves
  // warnings and the --json document in place, and the tests below read both.
  child_process::Ending Tool(const std::string& list, const std::vector<std::string>& args) {
    WriteFile(scratch / "list.txt", list);
    std::vector<std::string> all = {"-q", "-l", (scratch / "list.txt").string()};
    all.insert(all.end(), args.begin(), args.end());
    return child_process::RunProgram(TOLVEK_BINARY, {.args = all});
  }

  std::string Path(const std::string& name) const { return (scratch / name).string(); }

  // The warning lines of a run, without "tolvek: FILE: warning: ".
  static std::vector<std::string> Warnings(const std::string& err) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < err.size();) {
      // Without a final newline end is npos; the length end - at is then still past the end of the
      // text, and substr stops at the last character.
      std::size_t end = err.find('\n', at);
      std::string line = err.substr(at, end - at);
      std::size_t w = line.find(": warning: ");
      // 11 is the length of ": warning: ", so "tolvek: a.wad: warning: X" gives "X". Lines without
      // that marker, such as the closing failure of --strict, are left out.
      if (w != std::string::npos) lines.push_back(line.substr(w + 11));
      // npos + 1 would wrap to 0 and start the scan again without end, so an unfinished last line
      // sets the position to the end instead.
      at = end == std::string::npos ? err.size() : end + 1;
    }
    return lines;
  }

  // googletest makes a new fixture object for each test, so the files of one test are not held in
  // the Scratch object of another.
  Scratch scratch{"tolvek-load-check"};
};

bool Has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(LoadCheck, NamesThatEnginesLookUpFailOnlyWithStrict) {
  if (!fs::exists(freedoom2)) GTEST_SKIP() << "freedoom2.wad is not installed";
  // One name of each kind that engines look up by themselves: a sky, a switch and the first frame
  // of an animation. Each must bring exactly one warning, hence the 3 below.
  const std::string risky = "SKY1=SKYQQ.\nSW1COMP=SW1QQQQ.\nWFALL1=WFALLQ.\n";
  child_process::Ending plain = Tool(risky, {"--only=textures", freedoom2, Path("new.wad")});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_TRUE(fs::exists(scratch / "new.wad"));
  std::vector<std::string> w = Warnings(plain.err);
  ASSERT_EQ(w.size(), 3u) << plain.err;
  EXPECT_TRUE(Has(w, "the sky texture SKY1 of MAP01 and 10 more maps is not defined by this pwad: Chocolate Doom and "
                     "dsda-doom stop at level start (R_TextureNumForName: SKY1 not found)"));
  EXPECT_TRUE(Has(w, "the texture SW1COMP of the switch SW1COMP/SW2COMP built into engines is not defined by this "
                     "pwad: Chocolate Doom stops at start-up (R_TextureNumForName: SW1COMP not found)"));
  EXPECT_TRUE(Has(w, "the animation WFALL1 to WFALL4 built into engines begins at WFALL1"));

  // --strict: the same warnings, exit 1, and nothing under the new name.
  child_process::Ending strict = Tool(risky, {"--only=textures", "--strict", freedoom2, Path("strict.wad")});
  EXPECT_EQ(strict.exitCode, 1);
  // The two runs write to different names, but Warnings() has cut off the part with the file, so
  // the lists can be compared whole.
  EXPECT_EQ(Warnings(strict.err), w);
  EXPECT_NE(strict.err.find("tolvek: " + Path("strict.wad") +
                            ": not written: --strict, and 3 warnings about what the rename brings in\n"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(scratch / "strict.wad"));
  EXPECT_TRUE(Temporaries(scratch.dir).empty());

  // Without the risky names the rename passes --strict.
  child_process::Ending safe = Tool("STARTAN3=QSTART3.\nBRICK7=QBRICK7.\n", {"--only=textures", "--strict", freedoom2, Path("safe.wad")});
  EXPECT_EQ(safe.exitCode, 0) << safe.err;
  // Nothing at all on standard error: a warning about the original's own state would fail this
  // too, not just one about the rename.
  EXPECT_EQ(safe.err, "");
  EXPECT_TRUE(fs::exists(scratch / "safe.wad"));
}

TEST_F(LoadCheck, TextureOneAndTwoAreOneList) {
  if (!fs::exists(freedoom1)) GTEST_SKIP() << "freedoom1.wad is not installed";
  // SHAWN1 and SHAWN2 are defined in different lumps, so a check of TEXTURE1 and TEXTURE2 each by
  // itself would find no double.
  child_process::Ending e = Tool("SHAWN1=SHAWN2.\n", {"-n", "--strict", freedoom1});
  EXPECT_EQ(e.exitCode, 1);
  EXPECT_EQ(Warnings(e.err), std::vector<std::string>{
                                 "TEXTURE1 and TEXTURE2 both define SHAWN2 (was SHAWN1): engines use the first of them "
                                 "everywhere and never draw the others; choose a new name that no texture has"});
  // With -n there is no output to name, so the failure names the input and lacks the words "not
  // written".
  EXPECT_NE(e.err.find("tolvek: " + std::string(freedoom1) + ": --strict, and 1 warning about what the rename brings in\n"),
            std::string::npos);
}

// MAP01 of freedoom2.wad alone, as a map-only pwad: its textures come from the IWAD.
TEST_F(LoadCheck, AMapOnlyPwadIsCheckedAgainstItsBase) {
  if (!fs::exists(freedoom2)) GTEST_SKIP() << "freedoom2.wad is not installed";
  Bytes iwad = ReadFile(freedoom2).value_or("");
  // A WAD header holds the number of lumps at byte 4 and the offset of the directory at byte 8.
  // Directory entries are 16 bytes: offset, size, then the name at byte 8, so the name of entry 2
  // is at table + 40.
  std::uint32_t count = GetLe32(iwad, 4), table = GetLe32(iwad, 8);
  std::vector<wad_builder::Lump> lumps;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = iwad.substr(table + 16 * i + 8, 8);
    // Short names are padded with NUL. A name of eight characters has none, and find then returns
    // npos, which keeps all eight.
    name = name.substr(0, name.find('\0'));
    // Copying starts at the marker MAP01 and goes on with the ten lumps after it, whatever their
    // names: 1 + 10 = 11.
    if (name == "MAP01" || (!lumps.empty() && lumps.size() < 11)) {
      lumps.push_back({name, iwad.substr(GetLe32(iwad, table + 16 * i), GetLe32(iwad, table + 16 * i + 4))});
    }
  }
  // Fails if MAP01 is absent or too near the directory's end, and also if a second MAP01 made it
  // 12.
  ASSERT_EQ(lumps.size(), 11u);
  WriteFile(scratch / "map01.wad", wad_builder::Build(lumps).bytes);
  const std::string base = std::string("--base=") + freedoom2;

  child_process::Ending alone = Tool("SILVER1=UXT12.\n", {"-n", Path("map01.wad")});
  EXPECT_EQ(alone.exitCode, 0);
  std::vector<std::string> w = Warnings(alone.err);
  ASSERT_EQ(w.size(), 1u) << alone.err;
  // The message is matched in parts because the number of the sidedef stands between them and
  // depends on the installed WAD.
  EXPECT_TRUE(Has(w, "the texture UXT12 (was SILVER1), named by MAP01/SIDEDEFS sidedef"));
  EXPECT_TRUE(Has(w, "is defined nowhere in this pwad: unless a WAD loaded before it defines it, Chocolate Doom stops "
                     "at level start (R_TextureNumForName: UXT12 not found)"));
  EXPECT_TRUE(Has(w, "; pass --base=IWAD (and every other WAD it is loaded with) to check it"));

  child_process::Ending based = Tool("SILVER1=UXT12.\n", {"-n", base, Path("map01.wad")});
  w = Warnings(based.err);
  ASSERT_EQ(w.size(), 1u) << based.err;
  // With a base given the message no longer allows for some other WAD that might define the name.
  EXPECT_TRUE(Has(w, "is defined neither by this pwad nor by a --base WAD: Chocolate Doom stops at level start "
                     "(R_TextureNumForName: UXT12 not found)"));

  // --json tells how many of the original's names no check could settle without a base.
  auto unchecked = [&](const std::vector<std::string>& args) {
    std::string out = Tool("SILVER1=BRICK7.\n", args).out;
    std::size_t at = out.find("\"uncheckedInOriginal\": ");
    // 23 is the length of the key with its quotes, colon and space; stoll stops at the first
    // character after the digits. A missing key gives -1, which fails both expectations below.
    return at == std::string::npos ? -1 : std::stoll(out.substr(at + 23));
  };
  EXPECT_GT(unchecked({"-n", "--json", Path("map01.wad")}), 0);
  EXPECT_EQ(unchecked({"-n", "--json", base, Path("map01.wad")}), 0);

  // Renamed to textures and a flat the base defines: nothing to say, even with --strict.
  child_process::Ending fine =
      Tool("SILVER1=BRICK7.\nA-BRICK3=STARTAN2.\nAQF075=FLOOR0_3.\n", {"--strict", base, Path("map01.wad"), Path("new.wad")});
  EXPECT_EQ(fine.exitCode, 0) << fine.err;
  EXPECT_EQ(fine.err, "");
  EXPECT_TRUE(fs::exists(scratch / "new.wad"));
}

// A small pwad of its own: one map, its texture WALLA of TEXTURE1 beside
// WALLB and WALLC (twice: a problem the original already has), the patch and
// the flats they need.
std::string SmallPwad() {
  using wad_builder::Sector;
  using wad_builder::Sidedef;
  // The {0} of each texture is an index into PNAMES, so all four draw PATCHA. WALLB is there to be
  // collided with by a rename of WALLA, while WALLD is free.
  return wad_builder::Build({{"MAP01", ""},
                             {"SIDEDEFS", Sidedef("-", "-", "WALLA")},
                             {"SECTORS", Sector("FLATA", "F_SKY1")},
                             {"PNAMES", wad_builder::Pnames({"PATCHA"})},
                             {"TEXTURE1", wad_builder::TextureLump({{"WALLA", {0}}, {"WALLB", {0}}, {"WALLC", {0}},
                                                                     {"WALLC", {0}}})},
                             {"PATCHA", std::string(64, 'p')},
                             {"F_START", ""},
                             {"FLATA", std::string(4096, 'f')},
                             {"F_SKY1", std::string(4096, 's')},
                             {"F_END", ""}})
      .bytes;
}

TEST_F(LoadCheck, StrictFailsWithEveryWarningAndLeavesTheOlderFile) {
  WriteFile(scratch / "pwad.wad", SmallPwad());
  WriteFile(scratch / "new.wad", "an older file");
  const std::string list = "WALLA=WALLB.\nNOSUCH=X.\n";
  const std::string file = "tolvek: " + Path("pwad.wad") + ": warning: ";
  // Compared byte for byte, so the order counts too: first the list's unmatched name, then what
  // the rename brings in, then what the original already had.
  const std::string warnings =
      file + "NOSUCH (line 2 of " + Path("list.txt") + ") is found nowhere\n" +
      file + "TEXTURE1 defines WALLB (was WALLA) twice: engines use the first of them everywhere and never draw the "
             "others; choose a new name that no texture has\n" +
      file + "already in the original: TEXTURE1 defines WALLC twice: engines use the first of them everywhere and "
             "never draw the others; choose a new name that no texture has\n";

  // Without --strict: the same warnings, and the run is done.
  child_process::Ending plain = Tool(list, {Path("pwad.wad"), Path("plain.wad")});
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_EQ(plain.err, warnings);
  EXPECT_TRUE(fs::exists(scratch / "plain.wad"));

  // --strict: every warning, then the failure; the older file stands as it was.
  child_process::Ending strict = Tool(list, {"--strict", Path("pwad.wad"), Path("new.wad")});
  EXPECT_EQ(strict.exitCode, 1);
  // Three warnings are printed but only 2 count: NOSUCH and the double WALLB. The double WALLC was
  // there before the rename.
  EXPECT_EQ(strict.err, warnings + "tolvek: " + Path("new.wad") +
                            ": not written: --strict, and 2 warnings about what the rename brings in\n");
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(ReadFile(scratch / "new.wad").value_or(""), "an older file");
  EXPECT_TRUE(Temporaries(scratch.dir).empty());

  // With --dry-run the failure names the original.
  child_process::Ending dry = Tool(list, {"--strict", "-n", Path("pwad.wad")});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(dry.err, warnings + "tolvek: " + Path("pwad.wad") + ": --strict, and 2 warnings about what the rename brings in\n");

  // A problem the original already had does not count: this rename passes.
  child_process::Ending clean = Tool("WALLA=WALLD.\n", {"--strict", Path("pwad.wad"), Path("new.wad")});
  EXPECT_EQ(clean.exitCode, 0);
  // The old problem is still reported, though it no longer decides the exit code.
  EXPECT_EQ(clean.err, file + "already in the original: TEXTURE1 defines WALLC twice: engines use the first of them "
                              "everywhere and never draw the others; choose a new name that no texture has\n");
  EXPECT_NE(ReadFile(scratch / "new.wad").value_or(""), "an older file");
}

TEST_F(LoadCheck, ABaseThatCannotServe) {
  WriteFile(scratch / "pwad.wad", wad_builder::Build({{"STARTAN3", "x"}}).bytes);
  WriteFile(scratch / "notawad.wad", "just text\n");
  struct Case {
    const char* what;
    std::string base;
    std::string err;
  } const cases[] = {
      {"a missing file", Path("nosuch.wad"), "tolvek: " + Path("nosuch.wad") + ": No such file or directory\n"},
      {"no WAD", Path("notawad.wad"),
       "tolvek: " + Path("notawad.wad") +
           ": not a WAD (no IWAD or PWAD header, or a directory that does not fit), so --base cannot use it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    child_process::Ending e = Tool("A=B.\n", {"--base=" + c.base, Path("pwad.wad"), Path("new.wad")});
    EXPECT_EQ(e.exitCode, 1);
    // The whole of standard error is this one message. A is not in the pwad either, so a run that
    // went on past the base would add a warning that A is found nowhere. No --strict is needed for
    // this failure.
    EXPECT_EQ(e.err, c.err);
    EXPECT_FALSE(fs::exists(scratch / "new.wad"));
  }
}

}  // namespace
