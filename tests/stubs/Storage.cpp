// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in heap for tests: the Nth allocation of the file layer, N from the
// environment variable TOLVEK_FAIL_ALLOCATION, fails the way the real heap
// fails, with the "Out of storage" report; so does the Nth request to the
// C++ operator new, N from TOLVEK_FAIL_NEW, which then calls the new handler
// as the library's operator new does when memory runs out, until it reports. Every other
// request is an ordinary allocation. Only test programs link this unit; the
// shipped heap has no such switch.
#include <cstdlib>
#include <new>

#include "RunTime.h"
#include "Storage.h"

namespace {

long Limit(const char* variable) {
  const char* n = std::getenv(variable);
  return n != nullptr ? std::strtol(n, nullptr, 10) : 0;
}

long allocations = 0;
long failingAllocation = -1;  // read from the environment on the first allocation
long news = 0;
long failingNew = -1;

}  // namespace

namespace Storage {

void* Allocate(std::size_t size) {
  if (failingAllocation < 0) failingAllocation = Limit("TOLVEK_FAIL_ALLOCATION");
  if (++allocations == failingAllocation) RunTime::RaiseOutOfStorage();
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) RunTime::RaiseOutOfStorage();
  return block;
}

void Release(void* block) { std::free(block); }

}  // namespace Storage

void* operator new(std::size_t size) {
  if (failingNew < 0) failingNew = Limit("TOLVEK_FAIL_NEW");
  // The failing request fails again after each call of the handler, as one
  // that no memory given back can meet.
  const bool failing = ++news == failingNew;
  void* block = failing ? nullptr : std::malloc(size == 0 ? 1 : size);
  while (block == nullptr) {
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
    block = failing ? nullptr : std::malloc(size == 0 ? 1 : size);
  }
  return block;
}
void* operator new[](std::size_t size) { return ::operator new(size); }
// The forms that answer null instead of throwing count and fail alike, and
// their blocks come from the same heap as every other.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return ::operator new(size, std::nothrow); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
