// SPDX-License-Identifier: GPL-2.0-or-later
// Storage: the heap of the file layer's channels and buffers. A unit apart,
// so that test builds can link a stand-in that fails on request.
#include "Storage.h"

#include <cstdlib>

#include "RunTime.h"

namespace Storage {

void* Allocate(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  // Once more with the report's reserve given back; a second failure is told.
  if (block == nullptr && RunTime::GiveBackReserve()) block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) RunTime::RaiseOutOfStorage();
  return block;
}

void Release(void* block) { std::free(block); }

}  // namespace Storage
