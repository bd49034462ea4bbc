// SPDX-License-Identifier: GPL-2.0-or-later
// Storage: the heap from which the file layer takes its channels and buffers.
// A request that cannot be met ends the program with the run-time error
// report "Out of storage"; callers never see a null pointer.
#pragma once

#include <cstddef>

namespace Storage {

void* Allocate(std::size_t size);
void Release(void* block);

}  // namespace Storage
