// A stand-in heap for tests: the Nth allocation, N from the environment
// variable TOLVEK_FAIL_ALLOCATION, fails the way the real heap fails, with
// the "Out of storage" report; every other one is an ordinary allocation.
// Only test programs link this unit; the shipped heap has no such switch.
#include <cstdlib>

#include "RunTime.h"
#include "Storage.h"

namespace Storage {

namespace {

long allocations = 0;
long failingAllocation = -1;  // read from the environment on the first allocation

}  // namespace

void* Allocate(std::size_t size) {
  if (failingAllocation < 0) {
    const char* n = std::getenv("TOLVEK_FAIL_ALLOCATION");
    failingAllocation = n != nullptr ? std::strtol(n, nullptr, 10) : 0;
  }
  if (++allocations == failingAllocation) RunTime::ReportRunTimeError("Out of storage");
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) RunTime::ReportRunTimeError("Out of storage");
  return block;
}

void Release(void* block) { std::free(block); }

}  // namespace Storage
