// The test program's operator new (every form: single and array, sized,
// aligned, nothrow) counts the allocations made while it is armed and can
// be told to fail one of them, or every one from it on, as a machine out of
// memory would: the throwing forms throw std::bad_alloc, the nothrow forms
// answer nullptr. Linked into a test program, it replaces the library's
// allocator as well, for the library allocates only through operator new.
#pragma once

#include <cstdint>

namespace mvdb::test {

// From now on allocation `n` (counted from 1) fails, and with `onwards`
// every later one too. Arm only around calls that catch what they throw:
// the test's own code must not allocate while armed.
void FailAllocation(uint64_t n, bool onwards = false);
// Allocations succeed again.
void StopFailing();
// Allocations made since the last FailAllocation (failed ones included).
uint64_t AllocationsCounted();
// Allocations failed since the last FailAllocation.
uint64_t AllocationsFailed();

// Arms for its scope, and disarms at its end however the scope ends.
class FailingAllocations {
public:
    FailingAllocations(uint64_t n, bool onwards) { FailAllocation(n, onwards); }
    ~FailingAllocations() { StopFailing(); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

}  // namespace mvdb::test
