// SPDX-License-Identifier: GPL-2.0-or-later
// An archive larger than 4 GiB given to the real binary: a stored entry of
// more than 4 GiB first, whose sizes need zip64 values, and after it, at
// offsets that need them too, the entries a rename changes and one it does
// not, and the archive's comment. The archive is written to the scratch
// folder a block at a time (its big entry as a hole where the file system
// keeps holes); the results are read back through libzip, a block at a
// time, and by unzip where it is installed.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"
#include "ZipBuilder.h"
#include "ZipReference.h"

namespace zip64_test {
namespace {

using namespace child_process;
using namespace test_files;
using zip_builder::Streamed;

const std::string tool = TOLVEK_BINARY;

// Past 4 GiB by a little: its sizes and every offset after it need zip64 values.
constexpr std::uint64_t bigSize = (std::uint64_t{4} << 30) + (std::uint64_t{64} << 10);
constexpr std::size_t blockSize = std::size_t{1} << 20;

// The CRC of n zero bytes, one block's CRC combined n / block times.
std::uint32_t ZerosCrc(std::uint64_t n) {
  const std::vector<unsigned char> zeros(blockSize, 0);
  const uLong block = crc32(0, zeros.data(), static_cast<uInt>(blockSize));
  uLong crc = crc32(0, zeros.data(), static_cast<uInt>(n % blockSize));
  for (std::uint64_t i = 0; i < n / blockSize; ++i) crc = crc32_combine64(crc, block, static_cast<z_off64_t>(blockSize));
  return static_cast<std::uint32_t>(crc);
}

Bytes MapWad(const std::string& texture) {
  return wad_builder::Build({{"MAP01", ""}, {"SIDEDEFS", wad_builder::Sidedef("-", "-", texture)}}).bytes;
}

const std::string textures = "Texture \"STARTAN3\", 64, 128 { Patch \"STARTAN3\", 0, 0 }\n";
const std::string comment = "the comment, after 4 GiB";

// What the result holds for each entry: its name, its inflated bytes (for
// the big one: its size of zeros), its method.
struct Expected {
  std::string name;
  Bytes plain;
  std::uint16_t method;
  std::uint64_t zeros = 0;
};

class Zip64 : public ::testing::Test {
 protected:
  Scratch scratch{"tolvek-zip64"};
  zip_builder::Layout layout;

  std::string Path(const std::string& name) { return (scratch / name).string(); }

  // The entries as libzip deflates them (the small ones), and the big one
  // of zeros first.
  std::vector<Streamed> Entries() {
    const std::vector<zip_reference::Put> small = {
        {"TEXTURES", textures, true},
        {"textures/startan3.png", "PNG STARTAN3 pixels", false},
        {"maps/map01.wad", MapWad("STARTAN3"), true},
        {"README.txt", std::string(2000, 'r') + " uses STARTAN3", true},
    };
    std::vector<Streamed> entries{{.name = "data/zeros.bin", .crc = ZerosCrc(bigSize), .zeros = bigSize}};
    if (!zip_reference::Make(Path("small.pk3"), small)) return {};
    const std::optional<zip_reference::Archive> made = zip_reference::Read(Path("small.pk3"));
    if (!made) return {};
    for (const zip_reference::Entry& e : made->entries)
      entries.push_back({.name = e.name, .data = e.raw, .method = e.method, .crc = e.crc, .size = e.size});
    return entries;
  }

  Ending Run(std::vector<std::string> args) {
    WriteFile(scratch / "text.dat", "STARTAN3=BRICK7.\n");
    return RunProgram(tool, Conditions{.args = std::move(args), .dir = scratch.dir.string()});
  }

  // Every entry of the archive at `name` as `expected` tells, read through
  // libzip with its consistency checks (its CRCs among them); with
  // `readBig`, the big one's stored bytes too, a block at a time, all
  // zeros; its local header is the original's.
  void ExpectArchive(const std::string& name, const std::vector<Expected>& expected, bool readBig) {
    const zip_reference::Stream z(Path(name));
    ASSERT_TRUE(z.Opened()) << "libzip does not open " << name << " with its consistency checks";
    EXPECT_EQ(z.Comment(), comment);
    ASSERT_EQ(z.Count(), expected.size());
    for (std::uint64_t i = 0; i < expected.size(); ++i) {
      const Expected& x = expected[i];
      const zip_reference::Entry e = z.Record(i);
      SCOPED_TRACE(x.name);
      EXPECT_EQ(e.name, x.name);
      EXPECT_EQ(e.method, x.method);
      if (x.zeros > 0) {
        EXPECT_EQ(e.size, x.zeros);
        EXPECT_EQ(e.packed, x.zeros);
        EXPECT_EQ(e.crc, ZerosCrc(x.zeros));
        if (!readBig) continue;
        const std::vector<char> zeros(blockSize, 0);
        std::uint64_t got = 0, otherBlocks = 0;
        EXPECT_TRUE(z.Read(i, false, [&](const char* p, std::size_t n) {
          otherBlocks += n > zeros.size() || std::memcmp(p, zeros.data(), n) != 0 ? 1 : 0;
          got += n;
        })) << "libzip finds a fault in the big entry (its CRC, or its data)";
        EXPECT_EQ(got, x.zeros);
        EXPECT_EQ(otherBlocks, 0u) << "the big entry's bytes are zeros";
        continue;
      }
      Bytes plain;
      EXPECT_TRUE(z.ReadAll(i, false, plain)) << "libzip finds a fault in the entry (its CRC, or its data)";
      EXPECT_EQ(plain, x.plain);
      EXPECT_EQ(e.crc, zip_builder::Crc32(plain));
    }
    // The big entry is first, unchanged: its local header (with its zip64 sizes) is the original's.
    std::ifstream before(Path("big.pk3"), std::ios::binary), after(Path(name), std::ios::binary);
    std::string a(30 + 14 + 20, '\0'), b(a.size(), '\0');
    before.read(a.data(), static_cast<std::streamsize>(a.size()));
    after.read(b.data(), static_cast<std::streamsize>(b.size()));
    EXPECT_EQ(b, a);
  }

  // The byte at `at` of the big archive and the ones after it set to `bytes`.
  void Patch(std::uint64_t at, const Bytes& bytes) {
    std::fstream f(Path("big.pk3"), std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
  }
};

TEST_F(Zip64, EntriesBeyondFourGiBAreRenamedAndCopiedWithTheirZip64Values) {
#if defined(_WIN32) || defined(TOLVEK_TEST_UNDER_SANITIZER)
  GTEST_SKIP() << "an archive of more than 4 GiB is rewritten on Linux, without a sanitizer's slowdown";
#else
  if (const char* preload = std::getenv("LD_PRELOAD"); preload != nullptr && std::strstr(preload, "vgpreload") != nullptr)
    GTEST_SKIP() << "an archive of more than 4 GiB is not read under valgrind";
  std::error_code ec;
  const fs::space_info space = fs::space(scratch.dir, ec);
  if (ec || space.available < 3 * bigSize)
    GTEST_SKIP() << "the scratch folder's file system has less than " << 3 * (bigSize >> 30)
                 << " GiB free, for the archive and its results";
  const std::vector<Streamed> entries = Entries();
  ASSERT_EQ(entries.size(), 5u);
  ASSERT_TRUE(zip_builder::WriteStreamed(Path("big.pk3"), entries, comment, layout));
  ASSERT_GT(layout.headers[1], std::uint64_t{0xFFFFFFFFu}) << "the entries after the big one lie beyond 4 GiB";
  const Bytes renamedMap = MapWad("BRICK7");
  const std::vector<Expected> original = {
      {"data/zeros.bin", "", 0, bigSize},
      {"TEXTURES", textures, 8},
      {"textures/startan3.png", "PNG STARTAN3 pixels", 0},
      {"maps/map01.wad", MapWad("STARTAN3"), 8},
      {"README.txt", std::string(2000, 'r') + " uses STARTAN3", 8},
  };
  // The archive as built reads back as it should: what the runs' results
  // are measured against (its big entry's CRC is checked in the results,
  // whose record must give the same).
  ExpectArchive("big.pk3", original, false);
  if (HasFatalFailure()) return;
  std::vector<Expected> renamed = original;
  renamed[1].plain = "Texture \"BRICK7\", 64, 128 { Patch \"BRICK7\", 0, 0 }\n";
  renamed[2].name = "textures/BRICK7.png";
  renamed[3].plain = renamedMap;

  struct Case {
    std::vector<std::string> args;
  } cases[] = {{{"-q", "-f", "big.pk3", "out.pk3"}}, {{"-q", "big.pk3", "out.pk3"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Ending e = Run(c.args);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    ExpectArchive("out.pk3", renamed, true);
    // unzip reads the records and tests the entries after 4 GiB (libzip has read the big one).
    if (fs::exists("/usr/bin/unzip")) {
      const Ending u = RunProgram("/usr/bin/unzip", {.args = {"-tqq", Path("out.pk3"), "-x", "data/zeros.bin"}});
      EXPECT_EQ(u.exitCode, 0) << "unzip -t finds a fault in the result:\n" << u.out << u.err;
    }
    fs::remove(scratch / "out.pk3");
  }

  // A zip64 value that lies, pointing beyond the file: refused, nothing written.
  struct Hostile {
    const char* what;
    std::uint64_t at;  // the zip64 values' place in the central directory
    Bytes lie;
    const char* says;
  } hostile[] = {
      {"the big entry's sizes", layout.records[0] + 46 + entries[0].name.size() + 4,
       zip_builder::Le64(layout.size + 1) + zip_builder::Le64(layout.size + 1),
       "tolvek: big.pk3: entry 1 (data/zeros.bin) has data that runs past the archive's data into its directory or "
       "past its end; nothing is written\n"},
      {"the last entry's offset", layout.records[4] + 46 + entries[4].name.size() + 4, zip_builder::Le64(layout.size + 1),
       "tolvek: big.pk3: entry 5 (README.txt) points outside the archive's data; nothing is written\n"},
  };
  for (const Hostile& h : hostile) {
    SCOPED_TRACE(h.what);
    Bytes was(h.lie.size(), '\0');
    {
      std::ifstream f(Path("big.pk3"), std::ios::binary);
      f.seekg(static_cast<std::streamoff>(h.at));
      f.read(was.data(), static_cast<std::streamsize>(was.size()));
    }
    Patch(h.at, h.lie);
    const Ending e = Run({"-q", "big.pk3", "out.pk3"});
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, h.says);
    EXPECT_FALSE(fs::exists(scratch / "out.pk3"));
    EXPECT_TRUE(Temporaries(scratch.dir).empty());
    Patch(h.at, was);
  }
#endif
}

}  // namespace
}  // namespace zip64_test
