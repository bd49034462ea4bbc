// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the safe replacement of a file: what the new file takes over from
// the old, where it is made, and that a failed or abandoned replacement
// leaves the target as it was.
#include "Replacement.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "FileLayerFixture.h"

namespace replacement_test {
namespace {

using namespace file_layer_test;

class Replacement : public Fixture {};

TEST_F(Replacement, ACommittedReplacementKeepsThePermissionsAndLeavesNoTemporary) {
  WriteBytes("target.wad", Text("old content"));
  fs::permissions("target.wad", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  struct stat before;
  ASSERT_EQ(::stat("target.wad", &before), 0);
  File f;
  ::Replacement::Begin(f, Name("target.wad"));
  ASSERT_EQ(f.status, FileStatus::ok);
  EXPECT_TRUE(f.created);
  EXPECT_TRUE(::Files::AtEnd(f));
  // Beside the target, without a name where the file system allows it.
  EXPECT_EQ(Made(".").size(), 1u);
  EXPECT_EQ(Temporaries(".").size(), namedWhileWritten);
  EXPECT_EQ(ReadBytes("target.wad"), Text("old content"));
  for (std::uint16_t w : {0x654E, 0x2077, 0x6E6F}) ::Files::PutWord(f, w);  // "New on"
  const std::uint8_t tail[2] = {'e', '!'};
  ::Files::WriteRaw(f, tail);
  ::Replacement::Commit(f);
  EXPECT_EQ(f.status, FileStatus::ok);
  EXPECT_EQ(f.sysError, 0);
  EXPECT_EQ(f.channel, nullptr);
  // WriteRaw went straight to the file, the buffered words at commit.
  EXPECT_EQ(ReadBytes("target.wad"), Text("e!New on"));
  struct stat after;
  ASSERT_EQ(::stat("target.wad", &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_TRUE(Temporaries(".").empty());
}

// The file that replaces another takes over its permissions (set-id bits
// included), its owner and its group; a new one gets 0666 less the umask.
// Root replaces a read-only file and another user's, keeping both, as cp does.
TEST_F(Replacement, AReplacementTakesOverModeAndOwner) {
  struct Case {
    const char* what;
    std::optional<mode_t> mode;  // of an older file under the name; none: no file
    bool givenAway;              // the older file belongs to another user (root only)
    mode_t expectedMode;
    bool rootOnly;
  } const cases[] = {
      {"no older file", std::nullopt, false, 0644, false},
      {"an older file of 0640", 0640, false, 0640, false},
      {"an older file of 04751", 04751, false, 04751, false},
      {"an older file of another user", 0604, true, 0604, true},
      {"a read-only older file", 0444, false, 0444, true},
      {"a read-only older file of another user", 0400, true, 0400, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.rootOnly && ::geteuid() != 0) continue;
    fs::remove("t.wad");
    if (c.mode) {
      WriteBytes("t.wad", Text("x"));
      ASSERT_EQ(::chmod("t.wad", *c.mode), 0);
      if (c.givenAway) {
        ASSERT_EQ(::chown("t.wad", child_process::nobody, child_process::nobody), 0);
      }
    }
    File f;
    ::Replacement::Begin(f, Name("t.wad"));
    ASSERT_EQ(f.status, FileStatus::ok);
    ::Replacement::Commit(f);
    ASSERT_EQ(f.status, FileStatus::ok);
    struct stat st;
    ASSERT_EQ(::stat("t.wad", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
    EXPECT_EQ(st.st_uid, c.givenAway ? child_process::nobody : ::geteuid());
    EXPECT_EQ(st.st_size, 0);
  }
}

TEST_F(Replacement, AReplacementWritesThroughSymbolicLinks) {
  fs::create_directories("a/sub");
  WriteBytes("a/real.wad", Text("old"));
  fs::create_symlink("../real.wad", "a/sub/link.wad");  // relative to the link's own directory
  fs::create_symlink("a/sub/link.wad", "chain.wad");
  fs::create_symlink("made.wad", "a/dangling.wad");
  struct Case {
    std::string name;
    std::string link;  // stays a link to `pointsTo`
    std::string pointsTo;
    std::string realFile;
  };
  const Case cases[] = {
      {"chain.wad", "chain.wad", "a/sub/link.wad", "a/real.wad"},
      {"a/sub/link.wad", "a/sub/link.wad", "../real.wad", "a/real.wad"},
      {"a/dangling.wad", "a/dangling.wad", "made.wad", "a/made.wad"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    ::Replacement::Begin(f, Name(c.name));
    ASSERT_EQ(f.status, FileStatus::ok);
    EXPECT_EQ(Made("a").size(), 1u);  // beside the real file
    const std::uint8_t data[3] = {'n', 'e', 'w'};
    ::Files::WriteRaw(f, data);
    ::Replacement::Commit(f);
    EXPECT_EQ(f.status, FileStatus::ok);
    EXPECT_TRUE(fs::is_symlink(c.link));
    EXPECT_EQ(fs::read_symlink(c.link).string(), c.pointsTo);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.realFile)));
    EXPECT_EQ(ReadBytes(c.realFile), Text("new"));
    WriteBytes(c.realFile, Text("old"));
  }
  EXPECT_TRUE(Temporaries(".").empty());
  EXPECT_TRUE(Temporaries("a").empty());
  EXPECT_TRUE(Temporaries("a/sub").empty());
}

TEST_F(Replacement, AReplacementIsRefusedWhereNoRegularFileCanStand) {
  fs::create_directory("folder");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("/dev/null", "null-link");
  fs::create_symlink("folder", "folder-link");
  fs::create_symlink("nodir/x.wad", "lost-link");
  fs::create_symlink("loop-b", "loop-a");
  fs::create_symlink("loop-a", "loop-b");
  WriteBytes("plain", Text("x"));
  struct Case {
    std::string name;
    FileStatus status;
    int sysError;
  };
  const Case cases[] = {
      {"nodir/x.wad", FileStatus::noPath, ENOENT},
      {"lost-link", FileStatus::noPath, ENOENT},
      {"plain/x.wad", FileStatus::noPath, ENOTDIR},
      {"folder", FileStatus::failed, EISDIR},
      {"folder-link", FileStatus::failed, EISDIR},
      {"pipe", FileStatus::failed, 0},
      {"null-link", FileStatus::failed, 0},
      {"/dev/null", FileStatus::failed, 0},
      {"loop-a", FileStatus::failed, ELOOP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    ::Replacement::Begin(f, Name(c.name));
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.sysError, c.sysError);
    EXPECT_EQ(f.channel, nullptr);
    if (c.sysError == 0) {
      EXPECT_STREQ(::Files::ReasonText(f), "not a regular file");
    }
  }
  EXPECT_STREQ(::Files::ReasonText(File{FileStatus::failed, true, false, 0, nullptr, EISDIR}), "Is a directory");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_fifo("pipe"));
  EXPECT_FALSE(fs::exists("nodir"));
  EXPECT_TRUE(Temporaries(".").empty());
  EXPECT_TRUE(Temporaries("folder").empty());
}

TEST_F(Replacement, AReplacementInAReadOnlyDirectoryIsDenied) {
  fs::create_directory("locked");
  WriteBytes("locked/t.wad", Text("x"));
  fs::permissions(dir_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  std::string result = AsUnprivileged([] {
    File f;
    ::Replacement::Begin(f, Name("locked/t.wad"));
    return StatusText(f.status) + (f.channel == nullptr ? "-" : "+");
  });
  EXPECT_EQ(result, StatusText(FileStatus::denied) + "-");
  EXPECT_TRUE(Temporaries("locked").empty());
}

// An older file that the user could not open for writing, or whose owner or
// group the user's replacement could not keep, is refused before anything is
// made, although the folder would let a rename replace it.
TEST_F(Replacement, AReplacementTheUserMayNotMakeIsRefused) {
  if (!child_process::RunsAsRoot()) GTEST_SKIP() << "the files of another user need root to set up";
  fs::permissions(dir_, fs::perms::all);
  struct Case {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    FileStatus status;
    int sysError;
  } const cases[] = {
      {"the user's own, 0644", child_process::nobody, child_process::nobody, 0644, FileStatus::ok, 0},
      {"the user's own, 0444", child_process::nobody, child_process::nobody, 0444, FileStatus::denied, EACCES},
      {"root's, 0644", 0, 0, 0644, FileStatus::denied, EACCES},
      {"root's, 0666", 0, 0, 0666, FileStatus::ownerNotKept, 0},
      {"the user's, of root's group, 0664", child_process::nobody, 0, 0664, FileStatus::ownerNotKept, 0},
      {"root's, of the user's group, 0666", 0, child_process::nobody, 0666, FileStatus::ownerNotKept, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("t.wad", Text("older"));
    ASSERT_EQ(::chown("t.wad", c.owner, c.group), 0);
    ASSERT_EQ(::chmod("t.wad", c.mode), 0);
    std::string result = AsUnprivileged([this] {
      File f;
      ::Replacement::Begin(f, Name("t.wad"));
      std::string got = StatusText(f.status) + " " + std::to_string(f.sysError) + " " +
                        std::to_string(Made(".").size()) + (f.channel == nullptr ? "-" : "+");
      ::Replacement::Commit(f);
      return got;
    });
    EXPECT_EQ(result, StatusText(c.status) + " " + std::to_string(c.sysError) +
                          (c.status == FileStatus::ok ? " 1+" : " 0-"));
    struct stat st;
    ASSERT_EQ(::stat("t.wad", &st), 0);
    EXPECT_EQ(st.st_uid, c.owner);
    EXPECT_EQ(st.st_gid, c.group);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
    EXPECT_EQ(ReadBytes("t.wad"), c.status == FileStatus::ok ? Bytes{} : Text("older"));
    EXPECT_TRUE(Temporaries(".").empty());
  }
  EXPECT_NE(std::string(::Files::ReasonText(File{FileStatus::ownerNotKept, true, false, 0, nullptr, 0})).find("owner"),
            std::string::npos);
}

// Finish completes the temporary file and leaves the target alone; only
// Commit then changes it, and until then the termination procedures still
// remove the file.
TEST_F(Replacement, AFinishedReplacementWaitsForItsCommit) {
  WriteBytes("t.wad", Text("original"));
  for (bool committed : {false, true}) {
    SCOPED_TRACE(committed ? "committed" : "removed at termination");
    File f;
    ::Replacement::Begin(f, Name("t.wad"));
    ASSERT_EQ(f.status, FileStatus::ok);
    ::Files::PutWord(f, 0x4241);  // "AB", still in the buffer
    ::Replacement::Finish(f);
    EXPECT_EQ(f.status, FileStatus::ok);
    EXPECT_EQ(f.channel, nullptr);
    std::vector<std::string> temps = Made(".");
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(Temporaries(".").size(), namedWhileWritten);
    EXPECT_EQ(ReadBytes(temps[0]), Text("AB"));
    EXPECT_EQ(ReadBytes("t.wad"), Text("original"));
    if (committed) {
      ::Replacement::Commit(f);
      EXPECT_EQ(f.status, FileStatus::ok);
      EXPECT_EQ(ReadBytes("t.wad"), Text("AB"));
    } else {
      ::Replacement::RemoveTemporaries();
      EXPECT_TRUE(Temporaries(".").empty());
      EXPECT_EQ(ReadBytes("t.wad"), Text("original"));
      ::Replacement::Abandon(f);
    }
    EXPECT_TRUE(Made(".").empty());
  }
}

TEST_F(Replacement, AbandonAndRemoveTemporariesLeaveTheTargetAsItWas) {
  WriteBytes("t.wad", Text("original"));
  const std::uint8_t junk[4] = {'j', 'u', 'n', 'k'};

  File abandoned;
  ::Replacement::Begin(abandoned, Name("t.wad"));
  ASSERT_EQ(abandoned.status, FileStatus::ok);
  ::Files::WriteRaw(abandoned, junk);
  ::Replacement::Abandon(abandoned);
  EXPECT_EQ(abandoned.status, FileStatus::ok);
  EXPECT_EQ(abandoned.channel, nullptr);
  EXPECT_TRUE(Temporaries(".").empty());

  File interrupted;
  ::Replacement::Begin(interrupted, Name("t.wad"));
  ASSERT_EQ(interrupted.status, FileStatus::ok);
  ::Files::PutWord(interrupted, 0x4141);
  ASSERT_EQ(Made(".").size(), 1u);
  ::Replacement::RemoveTemporaries();
  EXPECT_TRUE(Temporaries(".").empty());
  ::Replacement::Abandon(interrupted);  // the file is gone already; the slot is freed
  EXPECT_EQ(interrupted.status, FileStatus::ok);
  ::Replacement::Commit(interrupted);
  EXPECT_EQ(interrupted.status, FileStatus::notOpen);

  EXPECT_EQ(ReadBytes("t.wad"), Text("original"));
}

TEST_F(Replacement, AFailedCommitRemovesTheTemporaryAndKeepsWhatIsThere) {
  WriteBytes("t.wad", Text("original"));
  File f;
  ::Replacement::Begin(f, Name("t.wad"));
  ASSERT_EQ(f.status, FileStatus::ok);
  ::Files::PutWord(f, 0x4242);
  // Someone puts a directory in the file's place meanwhile.
  fs::remove("t.wad");
  fs::create_directory("t.wad");
  WriteBytes("t.wad/inside", Text("i"));
  ::Replacement::Commit(f);
  EXPECT_NE(f.status, FileStatus::ok);
  EXPECT_NE(f.sysError, 0);
  EXPECT_EQ(f.channel, nullptr);
  EXPECT_TRUE(Temporaries(".").empty());
  EXPECT_EQ(ReadBytes("t.wad/inside"), Text("i"));
}

TEST_F(Replacement, TheTemporaryNameFitsBesideALongName) {
  const std::string name(250, 'n');
  File f;
  ::Replacement::Begin(f, Name(name));
  ASSERT_EQ(f.status, FileStatus::ok);
  ::Files::WriteRaw(f, Text("long"));
  // A file without a name gets its temporary name at the commit, which
  // fails unless that name is cut to fit.
  if (namedTemporaries) {
    std::vector<std::string> temps = Temporaries(".");
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(temps[0].size(), 255u);
    EXPECT_EQ(temps[0].substr(0, 238), "." + std::string(236, 'n') + ".");
  }
  ::Replacement::Commit(f);
  EXPECT_EQ(f.status, FileStatus::ok);
  EXPECT_EQ(ReadBytes(name), Text("long"));
}

TEST_F(Replacement, ReplacementsInProgressAreCountedAndTheirTemporariesDiffer) {
  constexpr int most = ::Replacement::maxInProgress;
  File files[most + 1];
  std::vector<FileStatus> got, want(most, FileStatus::ok);
  want.push_back(FileStatus::noHandles);
  for (int i = 0; i <= most; ++i) {
    ::Replacement::Begin(files[i], Name("r" + std::to_string(i)));
    got.push_back(files[i].status);
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(Made(".").size(), static_cast<std::size_t>(most));
  ::Replacement::Begin(files[0], Name("again"));
  EXPECT_EQ(files[0].status, FileStatus::wrongUse);  // one replacement per File at a time
  for (File& f : files) ::Replacement::Abandon(f);
  EXPECT_EQ(files[most].status, FileStatus::notOpen);
  EXPECT_TRUE(Temporaries(".").empty());
  EXPECT_FALSE(fs::exists("r0"));
}

}  // namespace
}  // namespace replacement_test
