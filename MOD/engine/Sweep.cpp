// SPDX-License-Identifier: GPL-2.0-or-later
// The sweep over the original: the reading ahead and its hand-over to the
// engine, or the plain reading where no thread serves.
#include "engine/Sweep.h"

#include <algorithm>
#include <array>

namespace Sweep {
namespace {

// The blocks of the original that threads read ahead of the sweep, each
// scanned there as it comes (with the 7 bytes before it, for the windows
// across its start), with room for the windows it finds (the engine scans
// the rest of a block whose windows overflow it; a block of SIDEDEFS may
// hold thousands), and its map records' uses gathered. Three threads, and
// three blocks for each: the engine's own work bounds the sweep beyond
// three.
constexpr std::size_t aheadBlocks = 9;
constexpr std::size_t aheadThreads = 3;
constexpr std::size_t aheadRoom = 4096;
constexpr std::size_t aheadLead = 7;

struct Ahead {
  std::vector<std::uint8_t> bytes;
  std::vector<Stream::Item> found;
  std::uint64_t scannedTo = 0;
  Resources::GatheredBlock gathered;  // its share of the gathering of uses
};

// What the reading threads work with: the engine as Start made it, the
// gathering as PlanGathering made it, and each its own block's record.
struct Sweeping {
  const Stream::Engine* engine = nullptr;
  const Resources::Gathering* gathering = nullptr;
  Ahead* ahead = nullptr;
  std::span<const Trailing::Patch> patches;
};

// In a reading thread: touches only the block's own record.
void ScanBlockAhead(void* sweeping, std::size_t block, std::uint64_t offset, std::span<const std::uint8_t> before,
                    std::span<const std::uint8_t> bytes) {
  const Sweeping& s = *static_cast<const Sweeping*>(sweeping);
  Ahead& a = s.ahead[block];
  if (!s.patches.empty()) {
    // The block is the thread's own until it is handed over; the bytes
    // before it are those the engine was given, patched as well.
    std::array<std::uint8_t, aheadLead> lead{};
    std::copy(before.begin(), before.end(), lead.begin());
    const std::span<std::uint8_t> leadBytes(lead.data(), before.size());
    Trailing::Apply(s.patches, offset - before.size(), leadBytes);
    const std::span<std::uint8_t> own(a.bytes.data() + (bytes.data() - a.bytes.data()), bytes.size());
    Trailing::Apply(s.patches, offset, own);
    a.scannedTo = Stream::ScanAlone(*s.engine, offset, leadBytes, bytes, a.found);
  } else {
    a.scannedTo = Stream::ScanAlone(*s.engine, offset, before, bytes, a.found);
  }
  if (s.gathering != nullptr) Resources::GatherAhead(*s.gathering, offset, bytes, a.gathered);
}

// The engine's hooks: the job's, and the result to its output.
struct Relay {
  const Job* job;
};

bool Accept(void* relay, std::uint32_t pass, std::uint64_t position) {
  const Stream::Hooks& h = static_cast<Relay*>(relay)->job->hooks;
  return h.accept(h.context, pass, position);
}

void Found(void* relay, std::uint32_t pass, std::uint64_t position, bool replaced) {
  const Stream::Hooks& h = static_cast<Relay*>(relay)->job->hooks;
  h.found(h.context, pass, position, replaced);
}

void Emit(void* relay, std::uint64_t, std::span<const std::uint8_t> bytes, bool unchanged) {
  Result::Put(*static_cast<Relay*>(relay)->job->output, bytes, unchanged);
}

// A read that failed: its reason goes to the original's record.
bool Refused(const Job& job, Files::FileStatus status, int sysError) {
  job.original->status = status;
  job.original->sysError = sysError;
  return false;
}

// Feeds the engine the whole original, read and scanned ahead of it in
// threads. FALSE when no thread could be had (nothing was read; `ran` FALSE)
// or a read failed (`ran` TRUE).
bool ReadAhead(Stream::Engine& e, const Job& job, bool& ran) {
  std::vector<Ahead> ahead(aheadBlocks);
  std::array<Files::AheadBlock, aheadBlocks> blocks;
  for (std::size_t i = 0; i < aheadBlocks; ++i) {
    ahead[i].bytes.resize(aheadLead + job.blockSize);
    ahead[i].found.reserve(aheadRoom);
    if (job.gathering != nullptr) ahead[i].gathered = Resources::GatheredBlock::Make();
    blocks[i].buffer = ahead[i].bytes;
  }
  Sweeping sweeping{&e, job.gathering, ahead.data(), job.patches};
  ran = Files::BeginReading(*job.original, 0, UINT64_MAX, aheadLead, blocks, ScanBlockAhead, &sweeping, aheadThreads);
  if (!ran) return false;
  bool read = true;
  while (true) {
    const std::size_t i = Files::NextRead();
    if (i == SIZE_MAX) {
      read = false;
      break;
    }
    const Files::AheadBlock& b = blocks[i];
    if (b.status != Files::FileStatus::ok) {
      read = Refused(job, b.status, b.sysError);
      break;
    }
    const bool last = b.last;  // the block is the threads' again after DoneWith
    const std::uint64_t at = e.fed;
    const std::span<const std::uint8_t> bytes = b.buffer.subspan(b.lead, b.size);
    Stream::FeedScanned(e, bytes, last, ahead[i].found, ahead[i].scannedTo);
    if (job.gathering != nullptr) Resources::Gather(*job.gathering, at, bytes, &ahead[i].gathered);
    Files::DoneWith(i);
    if (last) break;
  }
  Files::EndReading();
  return read;
}

// Feeds the engine the whole original, read here block by block.
bool ReadHere(Stream::Engine& e, const Job& job) {
  std::vector<std::uint8_t> block(job.blockSize);
  while (true) {
    Files::ReadAt(*job.original, e.fed, block);
    if (job.original->status != Files::FileStatus::ok) return false;
    Trailing::Apply(job.patches, e.fed, std::span(block.data(), job.original->moved));
    const std::span<const std::uint8_t> bytes(block.data(), job.original->moved);
    const bool last = bytes.size() < block.size();
    const std::uint64_t at = e.fed;
    Stream::Feed(e, bytes, last);
    if (job.gathering != nullptr) Resources::Gather(*job.gathering, at, bytes);
    if (last) return true;
  }
}

}  // namespace

bool Run(Stream::Engine& engine, std::vector<Stream::Pass> passes, const Job& job) {
  if (passes.empty()) {  // nothing to find: the copy is all there is to do
    Stream::Start(engine, {}, {});
    if (job.output != nullptr) Result::PutOriginal(*job.output, job.size);
    return true;
  }
  std::vector<Name8> otherCases;
  for (const Stream::Pass& p : passes) {
    const Name8 other = OtherCase(p.from);
    if (other != p.from) otherCases.push_back(other);
  }
  Relay relay{&job};
  Stream::Hooks hooks;
  hooks.context = &relay;
  hooks.accept = job.hooks.accept != nullptr ? Accept : nullptr;
  hooks.found = job.hooks.found != nullptr ? Found : nullptr;
  hooks.emit = job.output != nullptr ? Emit : nullptr;
  Stream::Start(engine, std::move(passes), hooks, otherCases);
  bool ran = false;
  // A file of one block gains nothing from a thread.
  bool read = job.size > job.blockSize && ReadAhead(engine, job, ran);
  if (!ran) read = ReadHere(engine, job);
  return read && engine.fed == job.size;
}

Name8 OtherCase(const Name8& name) {
  const bool lower = std::any_of(name.begin(), name.end(), [](std::uint8_t c) { return c >= 'a' && c <= 'z'; });
  Name8 other = name;
  for (std::uint8_t& c : other) {
    if (lower && c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - 'a' + 'A');
    if (!lower && c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
  }
  return other;
}

}  // namespace Sweep
