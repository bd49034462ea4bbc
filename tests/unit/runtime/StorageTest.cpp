// SPDX-License-Identifier: GPL-2.0-or-later
// Tests of the heap of the file layer: blocks of the size asked, apart from
// each other, and a request that cannot be met ending the program with the
// run-time error report "Out of storage", never a null pointer.
#include "Storage.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "RunTime.h"

namespace storage_test {
namespace {

TEST(Storage, BlocksHoldWhatWasAskedAndLieApart) {
  const std::size_t sizes[] = {0, 1, 7, 256, 4096, 1u << 20};
  std::vector<std::uint8_t*> blocks;
  for (std::size_t size : sizes) {
    auto* block = static_cast<std::uint8_t*>(Storage::Allocate(size));
    ASSERT_NE(block, nullptr) << size;
    std::memset(block, static_cast<int>(size & 0xFF), size);
    blocks.push_back(block);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t j = 0; j < sizes[i]; ++j) ASSERT_EQ(blocks[i][j], sizes[i] & 0xFF) << "block " << i;
    for (std::size_t k = 0; k < i; ++k) EXPECT_NE(blocks[i], blocks[k]) << "even a block of 0 bytes is one of its own";
  }
  for (std::uint8_t* block : blocks) Storage::Release(block);
}

void Mark() { (void)!::write(1, "T", 1); }

TEST(Storage, ARequestThatCannotBeMetIsTheOutOfStorageReport) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer ends a request this large itself";
#endif
  const child_process::Ending e = child_process::Run([] {
    ::RunTime::StartUp();
    ::RunTime::AddTerminationProc(Mark);
    void* block = Storage::Allocate(SIZE_MAX / 2);
    (void)!::write(1, block == nullptr ? "null" : "block", block == nullptr ? 4 : 5);
    ::RunTime::Halt(0);
  });
  EXPECT_EQ(e.exitCode, 3);
  EXPECT_EQ(e.out, "T");
  const std::string head = "\r\nRuntime error: Out of storage\r\n";
  EXPECT_EQ(e.err.substr(0, head.size()), head);
}

}  // namespace
}  // namespace storage_test
