// SPDX-License-Identifier: GPL-2.0-or-later
// The structure check of a zip archive on archives built byte by byte: the
// sound ones pass, each kind of lie is refused with its reason, and a read
// that fails is told apart from a refusal.
#include <gtest/gtest.h>

#include <cstring>

#include "ZipBuilder.h"
#include "archive/Directory.h"

namespace {

using zip_builder::Archive;
using zip_builder::Build;
using zip_builder::Entry;

// Runs Directory::Check on an archive held in a string. The caller's summary is written whatever
// the outcome, so a refused archive overwrites it too. `problem` is not cleared here; a caller
// that reuses it may still see the reason of an earlier call.
Directory::Outcome Check(const std::string& bytes, std::string& problem, Directory::Summary* out = nullptr) {
  Directory::Summary summary;
  auto read = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    // The order of the two comparisons matters: with `at` known to be no larger than the size, the
    // unsigned subtraction cannot wrap. Written as at + into.size() > bytes.size(), a huge offset
    // could overflow and pass, and the memcpy would read beyond the string.
    if (at > bytes.size() || into.size() > bytes.size() - at) return false;
    std::memcpy(into.data(), bytes.data() + at, into.size());
    return true;
  };
  Directory::Outcome o = Directory::Check(bytes.size(), read, summary, problem);
  if (out != nullptr) *out = summary;
  return o;
}

TEST(Directory, SoundArchivesPass) {
  std::string problem;
  Directory::Summary summary;
  // One entry with bytes and one without, and a comment after the end record, so that the record
  // does not close the file exactly.
  Archive a{{{.name = "textures/a.png", .data = "aaaa"}, {.name = "b", .data = ""}}, "a comment"};
  EXPECT_EQ(Check(Build(a), problem, &summary), Directory::Outcome::sound) << problem;
  EXPECT_EQ(summary.entries, 2u);
  EXPECT_EQ(Check(Build(Archive{}), problem, &summary), Directory::Outcome::sound) << problem;
  EXPECT_EQ(summary.entries, 0u);
  // Data descriptors, with and without their signature, after the data they tell of.
  const std::string data = "descriptor data";
  // The fields of a data descriptor: the CRC, then the size twice, since a stored entry is as
  // large packed as plain. Three fields of 4 bytes make 12.
  const std::string tail = zip_builder::Le32(zip_builder::Crc32(data)) + zip_builder::Le32(data.size()) + zip_builder::Le32(data.size());
  const std::string zeros = std::string(12, '\0');
  // Flag 8 is the zip format's bit for sizes that follow the data, which is why the local headers
  // carry zeros here. The first descriptor begins with its optional signature, the second goes
  // without.
  Archive streamed{{{.name = "a", .data = data, .flags = 8, .descriptor = "PK\x07\x08" + tail, .localSizes = zeros},
                    {.name = "b", .data = data, .flags = 8, .descriptor = tail, .localSizes = zeros}}};
  const std::string bytes = Build(streamed);
  EXPECT_EQ(Check(bytes, problem, &summary), Directory::Outcome::sound) << problem;
  ASSERT_EQ(summary.places.size(), 2u);
  // The data is 15 bytes long, so the first entry's stretch is 15 + 4 + 12 = 31 bytes and the
  // second's 15 + 12 = 27. A wrong guess about the signature would shift the end by 4.
  EXPECT_EQ(summary.places[0].after - summary.places[0].data, data.size() + 16);
  EXPECT_EQ(summary.places[1].after - summary.places[1].data, data.size() + 12);
  // The entries lie without a gap: the second local header starts where the first entry's
  // descriptor ends.
  EXPECT_EQ(summary.places[1].header, summary.places[0].after);
  // A comment that itself holds an end record's signature.
  Archive tricky{{{.name = "a", .data = "a"}}, std::string("PK\x05\x06", 4) + std::string(30, 'c')};
  // The comment is 34 bytes long, more than the 22 of an end record, so a whole false record would
  // fit inside it. Its remaining fields are all the letter c, and the true record before it must
  // still be the one found.
  EXPECT_EQ(Check(Build(tricky), problem), Directory::Outcome::sound) << problem;
}

// Each archive carries a single lie, and the reason given must be the one for that lie, so a check
// that refuses for another cause fails the test as well.
TEST(Directory, LiesAreRefused) {
  // An archive with a single entry, for the cases where the lie stands in the entry's own fields
  // and the archive around it is sound.
  auto one = [](Entry e) { return Build(Archive{{std::move(e)}}); };
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"no end record", "PK\x03\x04 and nothing more of an archive", "no end record"},
      {"directory elsewhere", Build(Archive{{{.name = "a", .data = "a"}}, {}, {}, 3}), "does not lie where"},
      {"count past the directory", Build(Archive{{{.name = "a", .data = "a"}}, {}, 2}), "more than its central directory can hold"},
      {"count short of the directory", Build(Archive{{{.name = "a", .data = "a"}, {.name = "b", .data = "b"}}, {}, 1}),
       "holds more than the 1 entries"},
      {"encrypted, strong", one({.name = "a", .data = "a", .flags = 0x40}), "is encrypted"},
      {"offset into the directory", one({.name = "a", .data = "a", .offset = 40}), "points outside"},
      {"data past the directory", one({.name = "a", .data = "a", .method = 8, .compressedSize = 500}), "runs past"},
      {"NUL in the name", one({.name = std::string("a\0b", 3), .data = "a"}), "a NUL byte"},
      {"bomb", one({.name = "a", .data = "0123456789", .method = 8, .size = 10 * 1032 + 65}), "a zip bomb"},
      {"descriptor missing", one({.name = "a", .data = "a", .flags = 8}), "a data descriptor with other sizes"},
      {"descriptor's CRC lies",
       one({.name = "a", .data = "a", .flags = 8,
            .descriptor = "PK\x07\x08" + zip_builder::Le32(1) + zip_builder::Le32(1) + zip_builder::Le32(1)}),
       "a data descriptor with other sizes"},
      {"descriptor's size lies",
       one({.name = "a", .data = "a", .flags = 8,
            .descriptor = zip_builder::Le32(zip_builder::Crc32("a")) + zip_builder::Le32(1) + zip_builder::Le32(2)}),
       "a data descriptor with other sizes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared anew for each case, so that a reason left by the case before cannot match.
    std::string problem;
    EXPECT_EQ(Check(c.bytes, problem), Directory::Outcome::refused);
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
  // At the bound itself a deflated entry is no bomb.
  std::string problem;
  // Ten packed bytes may declare up to 10 * 1032 + 64 = 10384 bytes; the bomb case above declares
  // 10385 and is refused. The ten digits are no deflate stream, and yet the archive passes: the
  // check goes by the declared sizes and does not inflate.
  EXPECT_EQ(Check(one({.name = "a", .data = "0123456789", .method = 8, .size = 10 * 1032 + 64}), problem),
            Directory::Outcome::sound)
      << problem;
}

// The archive itself is sound, so the outcome can come from nothing but the failing read. It must
// be `unread`, since calling such a file refused would blame the archive for a fault of the
// reading.
TEST(Directory, AFailedReadIsNoRefusal) {
  std::string bytes = Build(Archive{{{.name = "a", .data = "a"}}});
  Directory::Summary summary;
  std::string problem;
  int reads = 0;
  auto failing = [&](std::uint64_t at, std::span<std::uint8_t> into) {
    if (++reads > 2) return false;  // the head and the end record, then nothing
    std::memcpy(into.data(), bytes.data() + at, into.size());
    return true;
  };
  EXPECT_EQ(Directory::Check(bytes.size(), failing, summary, problem), Directory::Outcome::unread);
}

}  // namespace
