// The tool's promises where the system, another user or a plain mistake
// works against them: an original rewritten under the run, a new pwad that
// is the original, the temporary file's exposure, links planted by others,
// and lists saved by other editors.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "TestFiles.h"
#include "WadBuilder.h"

namespace trust_test {
namespace {

using namespace child_process;
using namespace test_files;

const std::string tool = TOLVEK_BINARY;

// A small pwad whose names the list renames.
Bytes SmallWad() {
  wad_builder::Builder b;
  b.Add("TEXTURE1", wad_builder::Textures({"STARTAN3", "BRICK1"}));
  b.Add("DATA", Bytes(3000, 'x') + "STARTAN3" + Bytes(3000, 'y'));
  return b.Finish();
}

class Trust : public ::testing::Test {
 protected:
  Scratch scratch{"tolvek-trust", fs::perms::all};
};

// Opens the FIFO for writing once the tool has opened it for reading; -1
// when the tool did not within the time.
int OpenWhenRead(const fs::path& fifo) {
  for (int tries = 0; tries < 2000; ++tries) {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// The original rewritten under the run with bytes of the same size and its
// modification time put back: the run fails and writes no new pwad. The
// list comes through a FIFO, which the tool opens after it has taken note
// of the original: the test rewrites it while the tool waits there.
TEST_F(Trust, AnOriginalRewrittenUnderTheRunWithItsTimePutBackFails) {
  const Bytes wad = SmallWad();
  WriteFile(scratch / "in.wad", wad);
  ASSERT_EQ(::mkfifo((scratch / "list").c_str(), 0600), 0);
  Conditions s{.dir = scratch.dir};
  s.args = {"-q", "-l", "list", "in.wad", "out.wad"};
  Child c = Start(tool, s);
  int list = OpenWhenRead(scratch / "list");
  ASSERT_GE(list, 0);
  struct stat st;
  ASSERT_EQ(::stat((scratch / "in.wad").c_str(), &st), 0);
  // The change time's clock must move on, whatever its granularity.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Bytes other = wad;
  other[other.size() / 2] ^= 0x55;
  {
    // Rewritten in place, so that the tool's open file sees the new bytes.
    int fd = ::open((scratch / "in.wad").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), static_cast<ssize_t>(other.size()));
    ::close(fd);
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, (scratch / "in.wad").c_str(), times, 0), 0);
  const std::string pairs = "STARTAN3=BRICK7.\n";
  ASSERT_EQ(::write(list, pairs.data(), pairs.size()), static_cast<ssize_t>(pairs.size()));
  ::close(list);
  Ending e = Finish(c);
  EXPECT_EQ(e.exitCode, 1) << e.err;
  EXPECT_TRUE(e.err.ends_with("tolvek: in.wad: changed while it was being read\n")) << e.err;
  EXPECT_FALSE(fs::exists(scratch / "out.wad"));
  EXPECT_TRUE(Temporaries(scratch.dir).empty());
}

}  // namespace
}  // namespace trust_test
