// SPDX-License-Identifier: GPL-2.0-or-later
// The replacement of a file through a temporary one, on POSIX: the system
// resolves the target through its symbolic links (so that its protections
// of links hold), the temporary file is made in the
// target's directory (held open, so that the names stay short), and
// renameat puts it in place. The temporary file is made without a name
// (O_TMPFILE) where the file system allows, and linked in under its
// temporary name only at the commit, so that a killed run leaves nothing in
// the folder; elsewhere it has its name from the start. Either way it is
// made 0600, so that no one opens it whom the final file would not admit.
#include "Replacement.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Channel.h"
#include "ReplacementInternal.h"

namespace Replacement {
namespace {

using Files::File;
using Files::FileStatus;
using Files::ChannelMode;
using namespace Files::Internal;

constexpr int maxLinks = 40;
constexpr int maxTempTries = 100;
constexpr const char* tempSuffix = ".tolvek-tmp";

// A replacement not yet committed. Read from a signal handler by
// RemoveTemporaries: the names are written before `used` and `named` are
// set, and `used` is cleared before a slot is written again. The names are
// taken relative to the target's directory, held open, so that a target
// path as long as the system allows leaves room for the temporary file's
// longer name.
struct TempSlot {
  volatile sig_atomic_t used = 0;
  volatile sig_atomic_t named = 0;  // the temporary file has its name in the directory
  bool finished = false;  // the temporary file is complete and closed, waiting for its rename
  const File* owner = nullptr;
  int directory = -1;
  int unnamed = -1;  // a file without a name: a handle of its own, which keeps it until it is linked in
  char tempName[NAME_MAX + 1] = {};
  char targetName[NAME_MAX + 1] = {};
};
TempSlot tempSlots[Replacement::maxInProgress];

void Fail(File& f, FileStatus status) {
  f.status = status;
  f.sysError = 0;
}

void ClearSlot(TempSlot& slot) {
  slot.used = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.named = 0;
  slot.owner = nullptr;
  slot.finished = false;
  if (slot.directory >= 0) ::close(slot.directory);
  slot.directory = -1;
  if (slot.unnamed >= 0) ::close(slot.unnamed);
  slot.unnamed = -1;
}

// A file without a name goes with its last handle; only a named one is removed.
void RemoveTemp(const TempSlot& slot) {
  if (slot.named != 0) ::unlinkat(slot.directory, slot.tempName, 0);
}

void RemoveAndClear(TempSlot& slot) {
  RemoveTemp(slot);
  ClearSlot(slot);
}

TempSlot* SlotOf(const File& f) { return Internal::FindSlot(tempSlots, f); }

// Follows the symbolic link open in `link` (its target read into final). A
// relative link resolves against the directory that holds the link.
bool FollowLink(File& f, int link, PathText& final) {
  PathText to;
  ssize_t n = ::readlinkat(link, "", to.text, sizeof to.text - 1);
  if (n < 0) {
    Refuse(f, errno);
    return false;
  }
  to.text[n] = '\0';
  if (to.text[0] == '/') {
    std::strcpy(final.text, to.text);
    return true;
  }
  PathText dir;
  DirectoryOf(final.text, dir);
  std::size_t dirLen = std::strlen(dir.text);
  if (dirLen + 1 + static_cast<std::size_t>(n) >= sizeof final.text) {
    Refuse(f, ENAMETOOLONG);
    return false;
  }
  std::memcpy(final.text, dir.text, dirLen);
  final.text[dirLen] = '/';
  std::memcpy(final.text + dirLen + 1, to.text, static_cast<std::size_t>(n) + 1);
  return true;
}

// The existing file open in fd (as the system found it under final): its
// status, and in final the path it has, with no link in it.
bool TakeExisting(File& f, int fd, PathText& final, struct stat& st) {
  if (::fstat(fd, &st) != 0) {
    Refuse(f, errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    Refuse(f, EISDIR);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    // Renaming over a device or a FIFO would replace it, not write into it.
    Fail(f, FileStatus::failed);
    return false;
  }
  // A file without a name (a magic link of /proc to a deleted file) has no
  // place a result could take.
  if (st.st_nlink == 0) {
    Refuse(f, ENOENT);
    return false;
  }
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  PathText real;
  ssize_t n = ::readlink(self, real.text, sizeof real.text - 1);
  if (n > 0 && real.text[0] == '/') {
    real.text[n] = '\0';
    std::strcpy(final.text, real.text);
    return true;
  }
  // Without /proc, the name as given, when no link ends it.
  struct stat named;
  if (::lstat(final.text, &named) == 0 && !S_ISLNK(named.st_mode)) return true;
  Refuse(f, n < 0 ? errno : ENOENT);
  return false;
}

// Where a write to path would land, as the system resolves it, so that its
// protections of links (fs.protected_symlinks) apply to every link on the
// way, and a refusal is the one open gives. A link to no file leads to the
// file it names, created as writing through the link would. Fills final
// and, when the file exists, its status; returns false with f's status set
// when that place cannot take a regular file.
bool ResolveTarget(File& f, const char* path, PathText& final, bool& exists, struct stat& st) {
  std::strcpy(final.text, path);
  for (int links = 0;; ++links) {
    int fd = OpenRetrying(final.text, O_PATH);
    if (fd >= 0) {
      exists = TakeExisting(f, fd, final, st);
      ::close(fd);
      return exists;
    }
    int error = errno;
    if (error != ENOENT) {
      Refuse(f, error);
      return false;
    }
    // No file there: a link to none, which the system let this process follow, or no file at all.
    int link = OpenRetrying(final.text, O_PATH | O_NOFOLLOW);
    struct stat at;
    if (link >= 0 && ::fstat(link, &at) == 0 && S_ISLNK(at.st_mode)) {
      const bool followed = links < maxLinks && FollowLink(f, link, final);
      if (links == maxLinks) Refuse(f, ELOOP);
      ::close(link);
      if (!followed) return false;
      continue;
    }
    if (link >= 0) ::close(link);
    PathText dir;
    DirectoryOf(final.text, dir);
    if (!DirectoryExists(dir.text)) {
      f.status = FileStatus::noPath;
      f.sysError = ENOENT;
      return false;
    }
    exists = false;
    return true;
  }
}

// Splits final into the slot's target name and its directory, which it
// opens; returns the directory's handle, or -1 with f's status set.
int OpenTargetDirectory(File& f, PathText& final, TempSlot& slot) {
  char* slash = std::strrchr(final.text, '/');
  const char* base = slash == nullptr ? final.text : slash + 1;
  if (std::strlen(base) > NAME_MAX) {
    Refuse(f, ENAMETOOLONG);
    return -1;
  }
  std::strcpy(slot.targetName, base);
  if (slash == final.text) {
    slash[1] = '\0';  // the root directory
  } else if (slash != nullptr) {
    *slash = '\0';
  }
  int directory = OpenRetrying(slash == nullptr ? "." : final.text, O_RDONLY | O_DIRECTORY, 0);
  if (directory < 0) {
    int error = errno;
    Refuse(f, error);
    if (error == ENOENT) f.status = FileStatus::noPath;  // the directory went away after it was found
  }
  return directory;
}

// 0 when `name` in directory is still the file st tells of (one swapped in
// meanwhile would be replaced unchecked: EAGAIN) and the user could open it
// for writing (else it is not theirs to replace, though the directory would
// let a rename do it); otherwise the errno.
int StillThere(int directory, const char* name, const struct stat& st) {
  struct stat there;
  if (::fstatat(directory, name, &there, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (there.st_dev != st.st_dev || there.st_ino != st.st_ino) return EAGAIN;
  return ::faccessat(directory, name, W_OK, AT_EACCESS) != 0 ? errno : 0;
}

void RandomLetters(char* out, std::size_t n) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::uint32_t fallback = 0;
  unsigned char bytes[16];
  if (n > sizeof bytes) n = sizeof bytes;
  if (::getrandom(bytes, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
    // No random source: a name unlikely to be taken still does, since a taken one is retried.
    if (fallback == 0) fallback = static_cast<std::uint32_t>(::getpid()) * 2654435761u | 1u;
    for (std::size_t i = 0; i < n; ++i) {
      fallback = fallback * 1664525u + 1013904223u;
      bytes[i] = static_cast<unsigned char>(fallback >> 24);
    }
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = letters[bytes[i] % (sizeof letters - 1)];
}

// ".NAME.XXXXXX.tolvek-tmp" for the file NAME, NAME cut so that it fits NAME_MAX.
void MakeTempName(const char* base, char* out) {
  std::size_t extra = 1 + 1 + 6 + std::strlen(tempSuffix);
  std::size_t baseLen = std::strlen(base);
  if (baseLen + extra > NAME_MAX) baseLen = NAME_MAX - extra;
  char* p = out;
  *p++ = '.';
  std::memcpy(p, base, baseLen);
  p += baseLen;
  *p++ = '.';
  RandomLetters(p, 6);
  p += 6;
  std::strcpy(p, tempSuffix);
}

constexpr mode_t privateMode = 0600;  // the temporary file's mode until it takes its final one

// Makes `act` under fresh temporary names until one is not taken: the
// outcome of the last try (-1 with errno when it failed).
template <typename Act>
int UnderFreshName(TempSlot& slot, Act act) {
  int result = -1;
  for (int tries = 0; tries < maxTempTries; ++tries) {
    MakeTempName(slot.targetName, slot.tempName);
    do {
      result = act();
    } while (result < 0 && errno == EINTR);
    if (result >= 0 || errno != EEXIST) return result;
  }
  return result;
}

void RefuseCreating(File& f, int error) {
  Refuse(f, error);
  if (error == ENOENT) f.status = FileStatus::noPath;
}

// Whether a file without a name can be linked in later: by its handle
// (root), or through its name under /proc/self/fd.
bool CanLinkUnnamed() { return ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0; }

// Creates the temporary file in directory: without a name where the file
// system allows it, else under a fresh name (a taken one is retried);
// returns its handle, or -1 with f's status set.
int CreateTemporary(File& f, int directory, TempSlot& slot) {
  if (CanLinkUnnamed()) {
    int fd;
    do {
      fd = ::openat(directory, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, privateMode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      slot.unnamed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (slot.unnamed >= 0) return fd;
      Refuse(f, errno);
      ::close(fd);
      return -1;
    }
    // Other refusals would refuse a named file too.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      RefuseCreating(f, errno);
      return -1;
    }
  }
  int fd = UnderFreshName(
      slot, [&] { return ::openat(directory, slot.tempName, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, privateMode); });
  if (fd < 0) RefuseCreating(f, errno);
  return fd;
}

// Gives the file without a name its temporary name in the directory.
bool LinkUnnamed(File& f, TempSlot& slot) {
  int linked = UnderFreshName(slot, [&] {
    if (::linkat(slot.unnamed, "", slot.directory, slot.tempName, AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST || errno == EINTR) return -1;
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", slot.unnamed);
    return ::linkat(AT_FDCWD, self, slot.directory, slot.tempName, AT_SYMLINK_FOLLOW);
  });
  if (linked < 0) {
    Refuse(f, errno);
    return false;
  }
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.named = 1;
  ::close(slot.unnamed);
  slot.unnamed = -1;
  return true;
}

// The mode a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool TakeMode(File& f, int fd, mode_t mode) {
  if (::fchmod(fd, mode) == 0) return true;
  Refuse(f, errno);
  return false;
}

// Gives the temporary file the owner, the group and the permissions of the
// file it replaces. Only root may give a file away, so a user's replacement
// of another's file (or of one in a group the user is not in) is refused
// rather than silently made the user's own.
bool TakeOwnerAndMode(File& f, int fd, const struct stat& st) {
  // Owner first: a change of owner may clear the set-id bits that fchmod then restores.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // A file system without owners (FAT) refuses every change but gives every
    // file the same owner: what counts is whether the owner is the same.
    struct stat made;
    if (::fstat(fd, &made) != 0) {
      Refuse(f, errno);
      return false;
    }
    if (made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
      Fail(f, FileStatus::ownerNotKept);
      return false;
    }
  }
  return TakeMode(f, fd, st.st_mode & 07777);
}

}  // namespace

void Begin(File& f, std::span<const char> targetName) {
  PathText path;
  if (!MakePath(f, targetName, path)) return;
  if (SlotOf(f) != nullptr) return Fail(f, FileStatus::wrongUse);
  TempSlot* slot = Internal::FreeSlot(tempSlots);
  if (slot == nullptr) return Fail(f, FileStatus::noHandles);
  PathText final;
  bool exists = false;
  struct stat st;
  if (!ResolveTarget(f, path.text, final, exists, st)) return;
  int directory = OpenTargetDirectory(f, final, *slot);
  if (directory < 0) return;
  if (int error = exists ? StillThere(directory, slot->targetName, st) : 0; error != 0) {
    Refuse(f, error);
    ::close(directory);
    return;
  }
  int fd = CreateTemporary(f, directory, *slot);
  if (fd < 0) {
    ::close(directory);
    return;
  }
  slot->directory = directory;
  // Recorded at once, so that an interrupt from here on removes the file.
  slot->owner = &f;
  slot->named = slot->unnamed < 0 ? 1 : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot->used = 1;

  // The final mode at once: it admits no one the final file would not.
  if (!(exists ? TakeOwnerAndMode(f, fd, st) : TakeMode(f, fd, NewFileMode()))) {
    ::close(fd);
    RemoveAndClear(*slot);
    return;
  }
  Opened(f, fd, true);
}

void Finish(File& f) {
  TempSlot* slot = SlotOf(f);
  if (slot == nullptr || slot->finished || !CheckOpen(f)) {
    Fail(f, FileStatus::notOpen);
    if (slot != nullptr) RemoveAndClear(*slot);
    return;
  }
  Files::FileChannel* c = f.channel;
  bool written = c->mode != ChannelMode::writing || c->bufPos == 0 || Flush(f);
  // No fsync: like cp, the tool leaves writing the page cache to disk to the
  // system (which orders a rename over an older file after its data on the
  // usual Linux file systems); a sync per run would cost more than the run.
  if (written) {
    Files::CloseFile(f);
    written = f.status == FileStatus::ok;
  }
  if (!written) {
    if (f.channel != nullptr) Detach(f);
    RemoveAndClear(*slot);
    return;
  }
  slot->finished = true;
}

namespace Internal {

Stage StageOf(const File& f) { return StageOfSlot(SlotOf(f)); }

void PutInPlace(File& f) {
  TempSlot* slot = SlotOf(f);
  if (slot->named == 0 && !LinkUnnamed(f, *slot)) return ClearSlot(*slot);
  if (::renameat(slot->directory, slot->tempName, slot->directory, slot->targetName) != 0) {
    Refuse(f, errno);
    RemoveAndClear(*slot);
    return;
  }
  ClearSlot(*slot);
  Succeed(f);
}

}  // namespace Internal

void Abandon(File& f) {
  TempSlot* slot = SlotOf(f);
  if (slot == nullptr) return Fail(f, FileStatus::notOpen);
  if (IsLive(f.channel)) Detach(f);
  Succeed(f);
  if (slot->named != 0 && ::unlinkat(slot->directory, slot->tempName, 0) != 0 && errno != ENOENT) Refuse(f, errno);
  ClearSlot(*slot);
}

void RemoveTemporaries() {
  for (TempSlot& slot : tempSlots)
    if (slot.used != 0) RemoveTemp(slot);
}

}  // namespace Replacement
