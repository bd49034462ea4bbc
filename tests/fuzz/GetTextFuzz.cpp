// SPDX-License-Identifier: GPL-2.0-or-later
// Fuzz target: standard input, delivered in reads of random sizes (empty
// ones too, as a terminal gives after Ctrl-D) -> the words IO::GetText reads
// into buffers of random sizes, checked against the contract read afresh.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "IO.h"

namespace {

using Bytes = std::string;

// Standard input as the contract sees it: one read brings one packet (an
// empty one, or none left, is the end of input for that request).
struct Input {
  std::deque<Bytes> packets;
  Bytes buffer;
  std::size_t pos = 0;

  bool Fill() {
    if (pos < buffer.size()) return true;
    buffer.clear();
    pos = 0;
    if (packets.empty()) return false;
    buffer = packets.front();
    packets.pop_front();
    return !buffer.empty();
  }
  // A character 0 to 255, 30 for CR LF, or -1 for the end of input.
  int Next() {
    if (!Fill()) return -1;
    unsigned char b = static_cast<unsigned char>(buffer[pos++]);
    if (b == 26) return -1;
    if (b != 13) return b;
    if (!Fill()) return -1;
    if (buffer[pos] == 10) {
      ++pos;
      return 30;
    }
    return 13;
  }
};

Bytes Word(Input& in, std::size_t size) {
  Bytes word;
  while (true) {
    int c = in.Next();
    if (c < 0) break;
    if (c == ' ') {
      if (word.empty()) continue;
      break;
    }
    if (c < 32) break;
    word.push_back(static_cast<char>(c));
    if (word.size() == size) {
      in.Next();
      break;
    }
  }
  word.resize(size, '\0');
  return word;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fuzz(data, size);
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 4; ++i) sizes.push_back(fuzz.ConsumeIntegralInRange<std::size_t>(1, i == 3 ? 300 : 12));
  std::deque<Bytes> packets;
  std::size_t total = 0;
  // Few enough packets that the socket takes them all without waiting.
  while (fuzz.remaining_bytes() > 0 && packets.size() < 100) {
    std::size_t length = fuzz.ConsumeIntegralInRange<std::size_t>(0, 256);
    packets.push_back(fuzz.ConsumeBytesAsString(length));
    total += packets.back().size();
  }
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) != 0) std::abort();
  for (const Bytes& p : packets)
    if (::write(ends[1], p.data(), p.size()) != static_cast<ssize_t>(p.size())) std::abort();
  ::close(ends[1]);
  ::dup2(ends[0], 0);
  ::close(ends[0]);
  IO::DropInput();

  Input model{packets, {}, 0};
  // Enough calls to take every byte, and a few more that find the end.
  for (std::size_t call = 0; call < total + packets.size() + 3; ++call) {
    std::size_t n = sizes[call % sizes.size()];
    std::vector<char> buf(n, '\x55');
    IO::GetText(buf);
    if (Bytes(buf.data(), n) != Word(model, n)) __builtin_trap();
  }
  return 0;
}
