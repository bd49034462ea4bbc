// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the file layer: status codes, end-flag rules, the buffered and
// the positioned transfers.
#include "Files.h"
#include "Replacement.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FileLayerFixture.h"

namespace fs = std::filesystem;

// The fixture carries the suite's name, so the unit is named from the global scope.
namespace files_test {
namespace {

using namespace file_layer_test;

class Files : public Fixture {};

TEST_F(Files, StatusOfErrorMapsEachKindOfRefusal) {
  struct Case {
    int error;
    FileStatus status;
  };
  // Every row but the last stands for a real refusal; number 0 and kinds without a group of their
  // own fall to failed. ENOENT gives noFile here, yet OpenFile reports noPath with the same ENOENT
  // when the folder is missing, so the number alone does not settle the status of an open.
  const Case cases[] = {
      {ENOENT, FileStatus::noFile},   {ENOTDIR, FileStatus::noPath},   {EACCES, FileStatus::denied},
      {EPERM, FileStatus::denied},    {EROFS, FileStatus::denied},     {EMFILE, FileStatus::noHandles},
      {ENFILE, FileStatus::noHandles}, {EBADF, FileStatus::notOpen},   {EIO, FileStatus::failed},
      {ENOSPC, FileStatus::failed},   {EISDIR, FileStatus::failed},    {ELOOP, FileStatus::failed},
      {ENAMETOOLONG, FileStatus::failed}, {0, FileStatus::failed},
  };
  for (const Case& c : cases) EXPECT_EQ(::Files::StatusOfError(c.error), c.status) << "errno " << c.error;
}

TEST_F(Files, ReasonTextNamesTheSystemReasonOrTheStatus) {
  File f;
  // While sysError is unset the text comes from the status alone. Once it is set below, the
  // system's own text is given instead, so the number decides which of the two sources is used.
  f.status = FileStatus::shortWrite;
  EXPECT_STREQ(::Files::ReasonText(f), "wrote fewer bytes than asked; is the disk full?");
  f.status = FileStatus::notOpen;
  EXPECT_STREQ(::Files::ReasonText(f), "not open");
  f.status = FileStatus::denied;
  f.sysError = EACCES;
  EXPECT_STREQ(::Files::ReasonText(f), std::strerror(EACCES));
}

TEST_F(Files, OpenFileOpensCreatesOrRefuses) {
  struct Case {
    const char* what;
    std::string name;
    bool createFlag;
    FileStatus status;
    int sysError;
    // For a success this is the value the open must set, true just for a file it created. For a
    // refusal it is the value the File had before and must keep.
    bool endAfter;
    bool createdAfter;
    bool exists;  // the name names a file afterwards
  };
  const Bytes thousand = Pattern(1000);
  WriteBytes("old.wad", thousand);
  WriteBytes("plain", Text("x"));
  // Both create flags are tried on old.wad, which must come through with its bytes intact. A
  // missing file and a missing folder share ENOENT and differ in status alone: noFile when the
  // folder is there, noPath when it is not, even with the create flag set.
  const Case cases[] = {
      {"existing, create flag TRUE", "old.wad", true, FileStatus::ok, 0, false, false, true},
      {"existing, create flag FALSE", "old.wad", false, FileStatus::ok, 0, false, false, true},
      {"missing, create flag TRUE", "new.wad", true, FileStatus::ok, 0, true, true, true},
      {"missing, create flag FALSE", "gone.wad", false, FileStatus::noFile, ENOENT, false, true, false},
      {"missing directory", "nodir/new.wad", true, FileStatus::noPath, ENOENT, false, true, false},
      {"missing directory deeper", "nodir/sub/new.wad", true, FileStatus::noPath, ENOENT, false, true, false},
      {"a file as a directory", "plain/new.wad", true, FileStatus::noPath, ENOTDIR, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A start state that no success produces, to see what a refusal keeps.
    File f;
    // A success starts from the opposite of what is expected, so new.wad begins with both flags
    // false and must turn them true. A refusal starts with the end flag false and, through the
    // later line, created true; both must still stand afterwards. The 77 in moved shows that
    // opening counts no transfer.
    f.endReached = c.status == FileStatus::ok ? !c.endAfter : false;
    f.created = !c.createdAfter;
    f.moved = 77;
    if (c.status != FileStatus::ok) f.created = true;
    ::Files::OpenFile(f, Name(c.name), c.createFlag);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.sysError, c.sysError);
    EXPECT_EQ(::Files::AtEnd(f), c.endAfter);
    EXPECT_EQ(f.created, c.createdAfter);
    EXPECT_EQ(f.moved, 77u);
    EXPECT_EQ(fs::exists(c.name), c.exists);
    if (c.status == FileStatus::ok) {
      EXPECT_NE(f.channel, nullptr);
      ::Files::CloseFile(f);
      EXPECT_EQ(f.status, FileStatus::ok);
      EXPECT_EQ(f.channel, nullptr);
    } else {
      EXPECT_EQ(f.channel, nullptr);
    }
  }
  // The create flag makes a missing file but never empties one that exists: the 1000 bytes are
  // still there after two opens.
  EXPECT_EQ(ReadBytes("old.wad"), thousand);
  EXPECT_EQ(fs::file_size("new.wad"), 0u);
  EXPECT_FALSE(fs::exists("nodir"));
}

// A scratch file is read and written like any other, and leaves nothing in
// the temporary folder, closed or not; a temporary folder that is missing is refused.
TEST_F(Files, AScratchFileHasNoNameAndLeavesNothingBehind) {
  const char* saved = std::getenv("TMPDIR");
  // The text is copied because setenv may change or free what getenv returned. After this the old
  // pointer serves only to tell whether the variable was set at all.
  const std::string keep = saved != nullptr ? saved : "";
  fs::create_directory("tmp");
  ::setenv("TMPDIR", (fs::current_path() / "tmp").c_str(), 1);
  File f;
  ::Files::OpenScratch(f);
  ASSERT_EQ(f.status, FileStatus::ok);
  // The folder is already empty while the file is open, so nothing has to be removed at close and
  // a process that dies leaves no litter.
  EXPECT_TRUE(fs::is_empty("tmp"));
  // The data goes to offset 100000 of an empty file, which checks that a positioned write may
  // start past the end and that the same offset reads it back.
  const Bytes data = Pattern(5000);
  ::Files::WriteAt(f, 100000, data);
  EXPECT_EQ(f.status, FileStatus::ok);
  Bytes back(data.size());
  ::Files::ReadAt(f, 100000, back);
  EXPECT_EQ(back, data);
  EXPECT_TRUE(fs::is_empty("tmp"));
  ::Files::CloseFile(f);
  EXPECT_TRUE(fs::is_empty("tmp"));

  ::setenv("TMPDIR", (fs::current_path() / "missing").c_str(), 1);
  File g;
  ::Files::OpenScratch(g);
  // A missing temporary folder gives noFile, not the noPath that OpenFile gives for a missing
  // folder in a name.
  EXPECT_EQ(g.status, FileStatus::noFile);
  EXPECT_EQ(g.channel, nullptr);
  if (saved != nullptr) ::setenv("TMPDIR", keep.c_str(), 1); else ::unsetenv("TMPDIR");
}

TEST_F(Files, OpenFileCreatesTheFileADanglingLinkNames) {
  fs::create_symlink("made.wad", "link.wad");
  File f;
  ::Files::OpenFile(f, Name("link.wad"), true);
  ASSERT_EQ(f.status, FileStatus::ok);
  EXPECT_TRUE(f.created);
  ::Files::CloseFile(f);
  // The link must stay a link and not be replaced by the new file. symlink_status does not follow
  // links, so the second check proves that made.wad itself is a regular file.
  EXPECT_TRUE(fs::is_symlink("link.wad"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("made.wad")));
}

TEST_F(Files, TheNameEndsAtItsFirstNulOrAtTheEndOfTheArray) {
  WriteBytes("ABCDEFGHIJKLM", Text("13"));
  WriteBytes("text.dat", Text("td"));
  struct Case {
    std::string name;
    const char* content;
  };
  // The first name fills all 13 characters and has no NUL, so its length alone ends it. The second
  // is 8 characters, a NUL and 4 more, 13 in all, and only the 8 before the NUL may count.
  const Case cases[] = {
      {std::string("ABCDEFGHIJKLM", 13), "13"},
      {std::string("text.dat\0ABCD", 13), "td"},
  };
  for (const Case& c : cases) {
    File f;
    ::Files::OpenFile(f, Name(c.name), false);
    ASSERT_EQ(f.status, FileStatus::ok) << c.content;
    std::uint8_t got[2] = {0, 0};
    ::Files::ReadRaw(f, got);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 2), c.content);
    ::Files::CloseFile(f);
  }
}

TEST_F(Files, AFileThatIsNotOpenIsLeftAloneByEveryOperation) {
  WriteBytes("data", Text("AB"));
  File closedCopy;
  ::Files::OpenFile(closedCopy, Name("data"), false);
  // A File is a plain value, and a copy shares the channel pointer. Closing through the original
  // cannot clear the pointer in the copy, which then names a channel that is gone.
  File stale = closedCopy;  // its channel is released below
  ::Files::CloseFile(closedCopy);

  struct Case {
    const char* what;
    std::function<void(File&)> op;
  };
  std::uint16_t w = 0xAAAA;
  char ch = 'q';
  std::uint8_t data[2] = {0x55, 0x66};
  ::Files::FileInfo info;
  info.size = 123;
  // The two reading calls for single values clear their output even when refused, so a caller
  // never works on an old word or character. The calls that fill a caller's buffer or an info
  // record leave it as it was.
  const Case cases[] = {
      {"GetWord", [&](File& f) { ::Files::GetWord(f, w); EXPECT_EQ(w, 0); }},
      {"GetChar", [&](File& f) { ::Files::GetChar(f, ch); EXPECT_EQ(ch, '\0'); }},
      {"PutWord", [&](File& f) { ::Files::PutWord(f, 0x4142); }},
      {"ReadRaw", [&](File& f) { ::Files::ReadRaw(f, data); EXPECT_EQ(data[0], 0x55); EXPECT_EQ(data[1], 0x66); }},
      {"WriteRaw", [&](File& f) { ::Files::WriteRaw(f, data); }},
      {"ReadAt", [&](File& f) { ::Files::ReadAt(f, 0, data); EXPECT_EQ(data[0], 0x55); }},
      {"WriteAt", [&](File& f) { ::Files::WriteAt(f, 0, data); }},
      {"Inspect", [&](File& f) { ::Files::Inspect(f, info); EXPECT_EQ(info.size, 123u); }},
      {"CloseFile", [&](File& f) { ::Files::CloseFile(f); }},
      {"Replacement::Commit", [&](File& f) { ::Replacement::Commit(f); }},
      {"Replacement::Abandon", [&](File& f) { ::Replacement::Abandon(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    File never;
    File stray;
    // An address with all bits set belongs to no channel. An operation has to find that out
    // without following the pointer, since reading through it would crash the test.
    stray.channel = reinterpret_cast<::Files::FileChannel*>(~std::uintptr_t{0});
    // Each operation gets a fresh copy, so the status one case leaves behind cannot make the next
    // one pass.
    File released = stale;
    for (File* f : {&never, &stray, &released}) {
      f->moved = 9;
      bool endBefore = f->endReached;
      ::Files::FileChannel* channelBefore = f->channel;
      c.op(*f);
      EXPECT_EQ(f->status, FileStatus::notOpen);
      EXPECT_EQ(f->sysError, 0);
      EXPECT_EQ(f->endReached, endBefore);
      EXPECT_EQ(f->moved, 9u);
      EXPECT_EQ(f->channel, channelBefore);
    }
  }
  // A File that was never opened counts as being at its end, so a loop that reads until AtEnd does
  // not start on it.
  EXPECT_TRUE(::Files::AtEnd(File{}));
  EXPECT_EQ(ReadBytes("data"), Text("AB"));
}

struct WordStep {
  std::uint16_t w;
  FileStatus status;
  bool atEnd;
};

TEST_F(Files, GetWordDeliversWordsAndDropsAnOddLastByte) {
  struct Case {
    const char* what;
    Bytes content;  // empty and created: the file is made by OpenFile
    bool create;
    std::vector<WordStep> steps;
  };
  // Words are stored low byte first: 01 02 gives 1 + 2 * 256 = 513. The call that meets the end
  // gives 0 with status ok and sets the end flag; a further call is wrongUse. A file just created
  // starts with the flag set, so its first GetWord is already wrongUse.
  const Case cases[] = {
      {"empty file", {}, false, {{0, FileStatus::ok, true}, {0, FileStatus::wrongUse, true}}},
      {"just created", {}, true, {{0, FileStatus::wrongUse, true}}},
      {"01 02 03", {1, 2, 3}, false, {{513, FileStatus::ok, false}, {0, FileStatus::ok, true}, {0, FileStatus::wrongUse, true}}},
      {"01 02", {1, 2}, false, {{513, FileStatus::ok, false}, {0, FileStatus::ok, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file of the row before must go, or the row that creates would open an existing file and
    // start without the end flag.
    fs::remove("words");
    if (!c.create) WriteBytes("words", c.content);
    File f;
    ::Files::OpenFile(f, Name("words"), c.create);
    ASSERT_EQ(f.status, FileStatus::ok);
    for (const WordStep& s : c.steps) {
      std::uint16_t w = 0xFFFF;
      ::Files::GetWord(f, w);
      EXPECT_EQ(w, s.w);
      EXPECT_EQ(f.status, s.status);
      EXPECT_EQ(::Files::AtEnd(f), s.atEnd);
    }
    ::Files::CloseFile(f);
  }
}

TEST_F(Files, GetWordOnAFileOf257BytesGives128WordsFrom256ByteReads) {
  const Bytes content = Pattern(257);
  WriteBytes("words", content);
  File f;
  ::Files::OpenFile(f, Name("words"), false);
  // 128 words use up 256 of the 257 bytes. The end flag must stay off through the last of them,
  // though no whole word is left; only the call after the loop finds the single byte, drops it and
  // sets the flag.
  for (int i = 0; i < 128; ++i) {
    std::uint16_t w = 0;
    ::Files::GetWord(f, w);
    ASSERT_EQ(f.status, FileStatus::ok) << i;
    ASSERT_FALSE(::Files::AtEnd(f)) << i;
    EXPECT_EQ(w, content[2 * i] + 256 * content[2 * i + 1]) << i;
    if (i == 0) {
      EXPECT_EQ(f.moved, 256u);  // one request filled the whole buffer
    }
  }
  std::uint16_t w = 0xFFFF;
  ::Files::GetWord(f, w);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(f.status, FileStatus::ok);
  EXPECT_TRUE(::Files::AtEnd(f));
  ::Files::CloseFile(f);
}

TEST_F(Files, PutWordWritesWhenTheBufferIsFullAndCloseWritesTheRest) {
  File f;
  ::Files::OpenFile(f, Name("out"), true);
  // Word i has i as its low byte and i + 1 as its high byte, so swapped or lost bytes show. After
  // 128 words the buffer holds exactly 256 bytes, and still nothing is written: a full buffer goes
  // out only when the next word needs room.
  for (int i = 0; i < 128; ++i) ::Files::PutWord(f, static_cast<std::uint16_t>(0x0100 * (i + 1) + i));
  EXPECT_EQ(fs::file_size("out"), 0u);
  ::Files::PutWord(f, 0xBBAA);
  EXPECT_EQ(f.status, FileStatus::ok);
  EXPECT_EQ(f.moved, 256u);
  // The word that forced the write is not part of it. 0xBBAA waits in the emptied buffer until
  // CloseFile, which brings the file to 258 bytes.
  EXPECT_EQ(fs::file_size("out"), 256u);
  EXPECT_TRUE(::Files::AtEnd(f));  // PutWord leaves the end flag of the created file alone
  ::Files::CloseFile(f);
  EXPECT_EQ(f.status, FileStatus::ok);
  Bytes expected;
  for (int i = 0; i < 128; ++i) {
    expected.push_back(static_cast<std::uint8_t>(i));
    expected.push_back(static_cast<std::uint8_t>(i + 1));
  }
  expected.push_back(0xAA);
  expected.push_back(0xBB);
  EXPECT_EQ(ReadBytes("out"), expected);
}

TEST_F(Files, AShortOrRefusedWriteKeepsEveryByteForLater) {
  // A file-size limit of 301 bytes makes the second buffer write short (45
  // bytes) and the next one refused, as a full disk would.
  std::string result = InChild(
      [] {
        // Without this the signal for passing the size limit would end the process. Ignored, it
        // lets the write fail with EFBIG, which the layer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again later and show that the kept bytes still reach the file.
        rlimit low = limit;
        low.rlim_cur = 301;
        ::setrlimit(RLIMIT_FSIZE, &low);
        File f;
        ::Files::OpenFile(f, Name("limited"), true);
        std::string out;
        std::uint16_t i = 0;
        // The count moves on only when a word was accepted. A refused word is therefore offered
        // again by the next call with the same value, which is how a caller loses nothing.
        auto put = [&] {
          ::Files::PutWord(f, static_cast<std::uint16_t>(0x0101 * i));
          if (f.status == FileStatus::ok) ++i;
          return f.status;
        };
        // Words 0 to 127 fill the buffer and word 128 sends it out, 256 bytes. Word 256 needs the
        // second write, of which 301 - 256 = 45 bytes fit: shortWrite, moved 45, and the word
        // itself is not taken.
        while (put() == FileStatus::ok) {
        }
        out += StatusText(f.status) + " " + std::to_string(f.moved) + " " + std::to_string(i) + "|";
        // The short write left 256 - 45 = 211 bytes in the buffer and room for 45. That takes 22
        // more words, up to a count of 278 and 255 bytes held; the next word does not fit, and the
        // write it needs is refused.
        while (put() == FileStatus::ok) {
        }
        out += StatusText(f.status) + " " + std::to_string(f.sysError) + " " + std::to_string(i) + "|";
        ::Files::CloseFile(f);
        // A close that cannot write the rest fails and keeps the channel, marked \"+\", so the
        // bytes are not lost and the close can be tried again once there is room.
        out += StatusText(f.status) + (f.channel == nullptr ? "-" : "+") + "|";
        ::setrlimit(RLIMIT_FSIZE, &limit);
        while (i < 300) put();
        ::Files::CloseFile(f);
        out += StatusText(f.status) + (f.channel == nullptr ? "-" : "+");
        return out;
      },
      false);
  const std::string failed = StatusText(FileStatus::failed);
  EXPECT_EQ(result, StatusText(FileStatus::shortWrite) + " 45 256|" + failed + " " + std::to_string(EFBIG) +
                        " 278|" + failed + "+|" + StatusText(FileStatus::ok) + "-");
  Bytes expected;
  for (int i = 0; i < 300; ++i) {
    // The value wraps at 16 bits: word 256 is 0x10100 cut to 0x0100. Up to 255 both bytes are
    // equal, and after that they differ, so a shift by one byte at the retry would show.
    auto w = static_cast<std::uint16_t>(0x0101 * i);
    expected.push_back(static_cast<std::uint8_t>(w & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(w >> 8));
  }
  EXPECT_EQ(ReadBytes("limited"), expected);
}

TEST_F(Files, ACopyLoopOfWordsCopiesAllButAnOddLastByte) {
  // The sizes are an empty file, a lone odd byte, exactly one buffer, and more than two buffers
  // without and with an odd byte.
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{256}, std::size_t{600}, std::size_t{601}}) {
    SCOPED_TRACE(n);
    const Bytes content = Pattern(n);
    WriteBytes("src", content);
    fs::remove("dst");
    File src, dst;
    ::Files::OpenFile(src, Name("src"), false);
    ::Files::OpenFile(dst, Name("dst"), true);
    for (;;) {
      std::uint16_t w = 0;
      ::Files::GetWord(src, w);
      // The test stands between the get and the put. The call that finds the end still gives a
      // word, 0, and testing later would append it to the copy.
      if (::Files::AtEnd(src)) break;
      ::Files::PutWord(dst, w);
    }
    ::Files::CloseFile(src);
    ::Files::CloseFile(dst);
    EXPECT_EQ(dst.status, FileStatus::ok);
    EXPECT_EQ(ReadBytes("dst"), Bytes(content.begin(), content.begin() + static_cast<long>(n - n % 2)));
  }
}

TEST_F(Files, ABufferedFileKeepsItsDirection) {
  WriteBytes("data", Text("ABCD"));
  File writer, reader;
  ::Files::OpenFile(writer, Name("data"), false);
  ::Files::OpenFile(reader, Name("data"), false);
  ::Files::PutWord(writer, 0x5A5A);
  // The first buffered call settles the direction. The writer now holds two unwritten bytes, so
  // reads on it are refused, with the output cleared, instead of mixing both uses in one buffer.
  std::uint16_t w = 0xFFFF;
  ::Files::GetWord(writer, w);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(writer.status, FileStatus::wrongUse);
  char ch = 'q';
  ::Files::GetChar(writer, ch);
  EXPECT_EQ(ch, '\0');
  EXPECT_EQ(writer.status, FileStatus::wrongUse);

  ::Files::GetChar(reader, ch);
  EXPECT_EQ(ch, 'A');
  ::Files::PutWord(reader, 0x4242);
  EXPECT_EQ(reader.status, FileStatus::wrongUse);
  ::Files::CloseFile(reader);
  ::Files::CloseFile(writer);
  // The writer's two 0x5A bytes, \"ZZ\", arrive at its close and replace only the first two. The
  // refused 0x4242 of the reader leaves no trace.
  EXPECT_EQ(ReadBytes("data"), Text("ZZCD"));
}

struct CharStep {
  char ch;
  bool atEnd;
  FileStatus status;
};

TEST_F(Files, GetCharTranslatesLineEndsAndStopsAtCtrlZ) {
  constexpr char eol = ::Files::endOfLine;
  // With 255 letters before it, the next character is the 256th and last of the buffer. A CR there
  // forces the reader to fetch more before it knows whether an LF belongs to it.
  const std::string filler(255, 'a');
  std::vector<CharStep> fillerSteps(255, {'a', false, FileStatus::ok});
  auto withFiller = [&](std::vector<CharStep> tail) {
    std::vector<CharStep> all = fillerSteps;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  struct Case {
    const char* what;
    std::string content;
    std::vector<CharStep> steps;
  };
  // CR LF, a lone CR and a lone LF each give one line end, so LF CR gives two. A NUL byte in the
  // text and the end both deliver '\\0'; only the end flag tells them apart. Ctrl-Z ends the text
  // for good, and the B behind it never comes. That literal is split because B would otherwise be
  // read as part of the hex escape.
  const Case cases[] = {
      {"a pair line",
       "XY=PQ.\r\n",
       {{'X', false, FileStatus::ok}, {'Y', false, FileStatus::ok}, {'=', false, FileStatus::ok},
        {'P', false, FileStatus::ok}, {'Q', false, FileStatus::ok}, {'.', false, FileStatus::ok},
        {eol, false, FileStatus::ok}, {'\0', true, FileStatus::ok}, {'\0', true, FileStatus::wrongUse}}},
      {"a lone CR at the end", "A\r", {{'A', false, FileStatus::ok}, {eol, false, FileStatus::ok}, {'\0', true, FileStatus::ok}}},
      {"LF then CR", "A\n\rB",
       {{'A', false, FileStatus::ok}, {eol, false, FileStatus::ok}, {eol, false, FileStatus::ok}, {'B', false, FileStatus::ok}}},
      {"CR LF across a refill", filler + "\r\nZ",
       withFiller({{eol, false, FileStatus::ok}, {'Z', false, FileStatus::ok}, {'\0', true, FileStatus::ok}})},
      {"CR as the 256th and last byte", filler + "\r", withFiller({{eol, false, FileStatus::ok}, {'\0', true, FileStatus::ok}})},
      {"CR then a letter across a refill", filler + "\rB", withFiller({{eol, false, FileStatus::ok}, {'B', false, FileStatus::ok}})},
      {"Ctrl-Z ends the file", "A\x1a" "B",
       {{'A', false, FileStatus::ok}, {'\0', true, FileStatus::ok}, {'\0', true, FileStatus::wrongUse}}},
      {"NUL and high bytes pass", std::string("A\0B\xE9\xFF", 5),
       {{'A', false, FileStatus::ok}, {'\0', false, FileStatus::ok}, {'B', false, FileStatus::ok},
        {'\xE9', false, FileStatus::ok}, {'\xFF', false, FileStatus::ok}, {'\0', true, FileStatus::ok}}},
      {"empty file", "", {{'\0', true, FileStatus::ok}, {'\0', true, FileStatus::wrongUse}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("text.dat", Text(c.content));
    File f;
    ::Files::OpenFile(f, Name("text.dat"), false);
    ASSERT_EQ(f.status, FileStatus::ok);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      char ch = 'q';
      ::Files::GetChar(f, ch);
      EXPECT_EQ(ch, c.steps[i].ch) << "step " << i;
      EXPECT_EQ(::Files::AtEnd(f), c.steps[i].atEnd) << "step " << i;
      EXPECT_EQ(f.status, c.steps[i].status) << "step " << i;
    }
    ::Files::CloseFile(f);
  }
}

TEST_F(Files, EachFileHasItsOwnPositionOnOneFile) {
  WriteBytes("pwad", Text("ABCDEFGH"));
  File reader, writer;
  ::Files::OpenFile(reader, Name("pwad"), false);
  ::Files::OpenFile(writer, Name("pwad"), true);
  std::uint8_t b[1];
  for (int k = 0; k < 8; ++k) {
    b[0] = static_cast<std::uint8_t>('a' + k);
    // Both Files advance one byte per round. The writer replaces only the byte at position 5, with
    // 'a' + 5 = 'f', and passes the others by reading them.
    if (k == 5) {
      ::Files::WriteRaw(writer, b);
      EXPECT_EQ(writer.moved, 1u);
    } else {
      ::Files::WriteRaw(writer, std::span<const std::uint8_t>(b, 0));
      std::uint8_t skip[1];
      ::Files::ReadRaw(writer, skip);  // moves the writer on without changing the byte
    }
    ::Files::ReadRaw(reader, b);
    // The reader gets the new 'f' in the same round, since raw transfers hold nothing back in a
    // buffer and the writer goes first.
    EXPECT_EQ(b[0], k == 5 ? 'f' : 'A' + k) << k;
  }
  ::Files::CloseFile(reader);
  ::Files::CloseFile(writer);
  EXPECT_EQ(ReadBytes("pwad"), Text("ABCDEfGH"));
}

TEST_F(Files, ReadRawAtTheEndLeavesTheByteAndSetsTheEndFlag) {
  WriteBytes("one", Text("Z"));
  File f;
  ::Files::OpenFile(f, Name("one"), false);
  std::uint8_t b[1] = {0};
  ::Files::ReadRaw(f, b);
  EXPECT_EQ(b[0], 'Z');
  // Getting the last byte does not set the flag, because the request was met in full. Only a read
  // that gets less than it may ask for does.
  EXPECT_FALSE(::Files::AtEnd(f));
  // Unlike GetWord and GetChar, a raw read at the end may be repeated: status ok, nothing moved,
  // buffer untouched.
  for (int i = 0; i < 2; ++i) {
    b[0] = 0x77;
    ::Files::ReadRaw(f, b);
    EXPECT_EQ(b[0], 0x77);
    EXPECT_EQ(f.moved, 0u);
    EXPECT_EQ(f.status, FileStatus::ok);
    EXPECT_TRUE(::Files::AtEnd(f));
  }
  ::Files::CloseFile(f);
}

TEST_F(Files, RawTransfersMoveAtMost65535BytesPerCall) {
  const Bytes content = Pattern(70000);
  WriteBytes("big", content);
  File f;
  ::Files::OpenFile(f, Name("big"), false);
  Bytes got(70000, 0xEE);
  ::Files::ReadRaw(f, got);
  EXPECT_EQ(f.moved, 65535u);
  // The call got less than the span holds but all that one call may move, so this is not the end.
  EXPECT_FALSE(::Files::AtEnd(f));
  EXPECT_TRUE(std::equal(content.begin(), content.begin() + 65535, got.begin()));
  EXPECT_EQ(got[65535], 0xEE);
  ::Files::ReadRaw(f, got);
  EXPECT_EQ(f.moved, 70000u - 65535u);
  EXPECT_TRUE(::Files::AtEnd(f));
  // The second call put 4465 bytes at the start of the buffer. The byte at index 4465 is still the
  // one from the first call.
  EXPECT_EQ(got[70000 - 65535], content[70000 - 65535]);  // untouched beyond what came
  ::Files::CloseFile(f);

  File out;
  ::Files::OpenFile(out, Name("big.out"), true);
  ::Files::WriteRaw(out, content);
  EXPECT_EQ(out.status, FileStatus::ok);
  EXPECT_EQ(out.moved, 65535u);
  ::Files::WriteAt(out, 0, content);
  EXPECT_EQ(out.moved, 65535u);
  ::Files::CloseFile(out);
  // WriteAt wrote the same 65535 bytes over those of WriteRaw, so the file did not grow and the
  // last 4465 bytes of the content never reached it.
  EXPECT_EQ(ReadBytes("big.out"), Bytes(content.begin(), content.begin() + 65535));

  // WriteFully takes as many transfers as the bytes need, at their place.
  File whole;
  ::Files::OpenFile(whole, Name("whole.out"), true);
  EXPECT_TRUE(::Files::WriteFully(whole, 3, content));
  EXPECT_EQ(whole.status, FileStatus::ok);
  ::Files::CloseFile(whole);
  // The file was empty and the write began at offset 3, so the three bytes before it read as
  // zeros.
  Bytes expected(3 + content.size(), 0);
  std::copy(content.begin(), content.end(), expected.begin() + 3);
  EXPECT_EQ(ReadBytes("whole.out"), expected);
}

TEST_F(Files, TheEndFlagLivesThroughCloseAndAFailedOpen) {
  WriteBytes("short", Text("AB"));
  File f;
  ::Files::OpenFile(f, Name("short"), false);
  std::uint16_t w = 0;
  ::Files::GetWord(f, w);
  ::Files::GetWord(f, w);
  ASSERT_TRUE(::Files::AtEnd(f));
  ::Files::CloseFile(f);
  EXPECT_TRUE(::Files::AtEnd(f));
  ::Files::OpenFile(f, Name("missing"), false);
  EXPECT_EQ(f.status, FileStatus::noFile);
  // Neither the close nor the refused open clears the flag. Only the successful open below does,
  // as there is something to read again.
  EXPECT_TRUE(::Files::AtEnd(f));
  ::Files::OpenFile(f, Name("short"), false);
  EXPECT_FALSE(::Files::AtEnd(f));
  ::Files::CloseFile(f);
}

TEST_F(Files, PositionedTransfersLeaveThePositionAndTheEndFlag) {
  WriteBytes("abc", Text("ABCDEF"));
  File f;
  ::Files::OpenFile(f, Name("abc"), false);
  std::uint8_t two[2];
  ::Files::ReadRaw(f, two);
  ::Files::ReadAt(f, 4, two);
  EXPECT_EQ(f.moved, 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 2), "EF");
  ::Files::ReadAt(f, 6, two);  // at the end: nothing came, the flag stays
  EXPECT_EQ(f.status, FileStatus::ok);
  EXPECT_EQ(f.moved, 0u);
  EXPECT_FALSE(::Files::AtEnd(f));
  const std::uint8_t xy[2] = {'x', 'y'};
  ::Files::WriteAt(f, 1, xy);
  EXPECT_EQ(f.moved, 2u);
  ::Files::ReadRaw(f, two);  // from position 2, which sees the byte WriteAt put there
  // ReadRaw had stopped at position 2. WriteAt put 'x' at 1 and 'y' at 2, so the next two bytes
  // are 'y' and the old 'D'; had the positioned calls moved the position, other letters would
  // come.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(two), 2), "yD");
  ::Files::CloseFile(f);
  File done;
  ::Files::OpenFile(done, Name("abc"), false);
  // The flag is set by hand to check the other direction: a positioned read that does get bytes
  // must not clear it.
  done.endReached = true;
  ::Files::ReadAt(done, 0, two);
  EXPECT_TRUE(::Files::AtEnd(done));
  ::Files::CloseFile(done);
  EXPECT_EQ(ReadBytes("abc"), Text("AxyDEF"));
}

TEST_F(Files, InspectTellsSizeTimeAndIdentity) {
  WriteBytes("info", Pattern(1234));
  struct stat st;
  ASSERT_EQ(::stat("info", &st), 0);
  File f;
  ::Files::OpenFile(f, Name("info"), false);
  ::Files::FileInfo info;
  ::Files::Inspect(f, info);
  EXPECT_EQ(f.status, FileStatus::ok);
  EXPECT_EQ(info.size, 1234u);
  EXPECT_EQ(info.inode, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(info.device, static_cast<std::uint64_t>(st.st_dev));
  // Times are whole nanoseconds since the epoch: the seconds are widened to 64 bits first, then
  // scaled, and the nanosecond part is added.
  EXPECT_EQ(info.modifiedNs, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
  EXPECT_EQ(info.changedNs, static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
  ::Files::CloseFile(f);
}

// A rewrite of the same size whose modification time is put back (touch -r)
// still tells: the change time moves, and no user can set it back.
TEST_F(Files, InspectTellsARewriteWithItsTimePutBack) {
  WriteBytes("info", Pattern(1234));
  File f;
  ::Files::OpenForReading(f, Name("info"));
  ::Files::FileInfo before, after;
  ::Files::Inspect(f, before);
  struct stat st;
  ASSERT_EQ(::stat("info", &st), 0);
  // The clock of the change time must move on, whatever its granularity.
  ::usleep(20000);
  std::vector<std::uint8_t> other = Pattern(1234);
  // One changed byte makes the content differ while the size stays 1234, so the size cannot give
  // the rewrite away.
  other[0] ^= 0xFF;
  WriteBytes("info", other);
  // utimensat takes the access time first and the modification time second.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, "info", times, 0), 0);
  ::Files::Inspect(f, after);
  EXPECT_EQ(after.size, before.size);
  EXPECT_EQ(after.modifiedNs, before.modifiedNs);
  // Size and modification time agree, so the comparison must take in the change time as well. The
  // second inspection below then shows that an untouched file compares equal.
  EXPECT_FALSE(after == before);
  ::Files::Inspect(f, before);
  EXPECT_TRUE(after == before);
  ::Files::CloseFile(f);
}

TEST_F(Files, OpenForReadingTakesOnlyRegularFiles) {
  WriteBytes("plain", Text("hi"));
  fs::create_directory("folder");
  // Opening a pipe for reading normally waits for a writer, and there is none here, so this case
  // also checks that the open comes back.
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  fs::create_symlink("/dev/null", "null-link");
  struct Case {
    std::string name;
    FileStatus status;
    int sysError;
    const char* reason;
  };
  // A folder is refused with the system's number and text. The other kinds have no system error,
  // so sysError is 0 and the reason is the layer's own wording. A link is judged by what it leads
  // to: null-link is refused because its target is a device.
  const Case cases[] = {
      {"folder", FileStatus::failed, EISDIR, "Is a directory"},
      {"pipe", FileStatus::failed, 0, "not a regular file"},
      {"/dev/null", FileStatus::failed, 0, "not a regular file"},
      {"null-link", FileStatus::failed, 0, "not a regular file"},
      {"missing", FileStatus::noFile, ENOENT, nullptr},
      {"nodir/missing", FileStatus::noPath, ENOENT, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    File f;
    ::Files::OpenForReading(f, Name(c.name));
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.sysError, c.sysError);
    EXPECT_EQ(f.channel, nullptr);
    EXPECT_TRUE(::Files::AtEnd(f));
    if (c.reason != nullptr) {
      EXPECT_STREQ(::Files::ReasonText(f), c.reason);
    }
  }
  // With only read permission left, the open must still succeed, so OpenForReading may not ask for
  // write access.
  fs::permissions("plain", fs::perms::owner_read);
  File f;
  ::Files::OpenForReading(f, Name("plain"));
  ASSERT_EQ(f.status, FileStatus::ok);
  EXPECT_FALSE(::Files::AtEnd(f));
  EXPECT_FALSE(f.created);
  char ch = 0;
  ::Files::GetChar(f, ch);
  EXPECT_EQ(ch, 'h');
  ::Files::CloseFile(f);
  EXPECT_EQ(f.status, FileStatus::ok);
}

TEST_F(Files, OpenFileOnAReadOnlyFileIsDenied) {
  const Bytes content = Text("keep me");
  WriteBytes("ro.wad", content);
  fs::permissions("ro.wad", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Others may enter the folder and read in it but not change its entries, so the read-only file
  // cannot be got round by putting a new one in its place.
  fs::permissions(dir_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
  // The superuser is not held back by permission bits, so the opens run without privileges;
  // otherwise the denial would not appear when the tests run as root.
  std::string result = AsUnprivileged([] {
    std::string out;
    for (bool createFlag : {false, true}) {
      File f;
      ::Files::OpenFile(f, Name("ro.wad"), createFlag);
      out += StatusText(f.status) + (f.channel == nullptr ? "-" : "+") + " ";
    }
    File r;
    ::Files::OpenForReading(r, Name("ro.wad"));
    out += StatusText(r.status);
    ::Files::CloseFile(r);
    return out;
  });
  const std::string denied = StatusText(FileStatus::denied);
  // Denied comes with either create flag and leaves no channel, marked \"-\". The same file opens
  // for reading, so it is the write access OpenFile asks for that is refused.
  EXPECT_EQ(result, denied + "- " + denied + "- " + StatusText(FileStatus::ok));
  EXPECT_EQ(ReadBytes("ro.wad"), content);
}

}  // namespace
}  // namespace files_test
