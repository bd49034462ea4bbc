// Zip archives (PK3) and 7z containers given to the real binary, as the
// original and as a --base: recognised by their signature whatever their
// name, never renamed as bytes, and a refusal writes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "ZipBuilder.h"

namespace pk3_test {
namespace {

using namespace child_process;
using namespace test_files;

const std::string tool = TOLVEK_BINARY;

// A small map pwad that names STARTAN3.
Bytes MapWad() {
  return wad_builder::Build({{"MAP01", ""}, {"SIDEDEFS", wad_builder::Sidedef("-", "-", "STARTAN3")}}).bytes;
}

// A stored archive whose entries hold the old name as plain bytes: a byte
// rename of it would break its CRCs.
Bytes StoredArchive() {
  zip_builder::Archive a;
  a.entries.push_back({.name = "textures/startan3.png", .data = "PNG-STARTAN3-image"});
  a.entries.push_back({.name = "maps/map01.wad", .data = MapWad()});
  a.comment = "a comment";
  return zip_builder::Build(a);
}

class Pk3 : public ::testing::Test {
 protected:
  Scratch scratch{"tolvek-pk3"};

  Ending Run(std::vector<std::string> args) {
    WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
    return RunProgram(tool, Conditions{.args = std::move(args), .dir = scratch.dir.string()});
  }

  void ExpectNothingWritten(const std::string& name) {
    EXPECT_FALSE(fs::exists(scratch / name));
    EXPECT_TRUE(Temporaries(scratch.dir).empty());
  }
};

// An archive or a 7z container as the original, under any name and in every
// mode: exit 1, one message naming it, nothing written, the original as it was.
TEST_F(Pk3, ArchivesAsTheOriginalAreRefusedWithNothingWritten) {
  zip_builder::Archive empty;
  zip_builder::Archive split;
  split.entries.push_back({.name = "a.txt", .data = "STARTAN3"});
  Bytes splitPart = "PK\x07\x08" + zip_builder::Build(split);
  const Bytes sevenZip = std::string("7z\xBC\xAF\x27\x1C", 6) + Bytes(26, '\0') + "STARTAN3";
  struct Case {
    std::string name;
    Bytes bytes;
    std::string says;
  } cases[] = {
      {"mod.pk3", StoredArchive(), "a zip archive (PK3)"},
      {"mod.wad", StoredArchive(), "a zip archive (PK3)"},  // the signature decides, not the name
      {"empty.pk3", zip_builder::Build(empty), "a zip archive (PK3)"},
      {"part.z01", splitPart, "a zip archive (PK3)"},
      {"mod.pk7", sevenZip, "a 7z archive (PK7), which is not supported"},
      {"mod.zip", sevenZip, "a 7z archive (PK7), which is not supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(scratch / c.name, c.bytes);
    for (std::vector<std::string> mode : {std::vector<std::string>{}, {"--only=textures"}, {"--json"}, {"-q"}}) {
      mode.insert(mode.end(), {c.name, "out.pk3"});
      Ending e = Run(mode);
      EXPECT_EQ(e.exitCode, 1);
      EXPECT_EQ(e.err.rfind("tolvek: " + c.name + ": " + c.says, 0), 0u) << e.err;
      EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1) << e.err;
      EXPECT_EQ(e.out.find("Replac"), std::string::npos) << e.out;
      ExpectNothingWritten("out.pk3");
    }
    Ending dry = Run({"--dry-run", c.name});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(ReadFile(scratch / c.name), c.bytes);
  }
}

// A WAD named .pk3 is a WAD: renamed as one.
TEST_F(Pk3, AWadUnderAnArchiveNameIsRenamedAsAWad) {
  WriteFile(scratch / "map.pk3", MapWad());
  Ending e = Run({"-q", "map.pk3", "out.pk3"});
  ASSERT_EQ(e.exitCode, 0) << e.err;
  Bytes expected = MapWad();
  expected.replace(expected.find("STARTAN3"), 8, Name8("BRICK7"));
  EXPECT_EQ(ReadFile(scratch / "out.pk3"), expected);
}

// An archive as a --base is refused by name before any work.
TEST_F(Pk3, ArchivesAsABaseAreRefused) {
  WriteFile(scratch / "map.wad", MapWad());
  WriteFile(scratch / "base.pk3", StoredArchive());
  WriteFile(scratch / "base.pk7", std::string("7z\xBC\xAF\x27\x1C", 6) + Bytes(26, '\0'));
  for (const std::string base : {"base.pk3", "base.pk7"}) {
    SCOPED_TRACE(base);
    Ending e = Run({"--base=" + base, "map.wad", "out.wad"});
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err.rfind("tolvek: " + base + ": a " + (base == "base.pk3" ? "zip" : "7z") + " archive", 0), 0u)
        << e.err;
    EXPECT_NE(e.err.find("--base"), std::string::npos) << e.err;
    ExpectNothingWritten("out.wad");
  }
}

}  // namespace
}  // namespace pk3_test
