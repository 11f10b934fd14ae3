/*
 * Replaces the program's global operator new and delete with wrappers over malloc and free (or the
 * platform's aligned allocation for the aligned forms). While armed, every new passes through
 * ShouldFail, which numbers the allocation and decides whether it fails; a failing throwing form
 * turns that into std::bad_alloc. FailAllocation resets the shared counters and stores the target
 * before it sets g_armed with release, so a thread that sees the armed flag with acquire also sees
 * the new settings. Memory from an aligned form must go back through an aligned delete, which
 * calls FreeAligned.
 */
#include "alloc/failing_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(_WIN32)
#include <malloc.h>
#endif

namespace mvdb::test {

namespace {

// Constant-initialised: allocations before main find them ready.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_onwards{false};
std::atomic<uint64_t> g_failAt{0};
std::atomic<uint64_t> g_counted{0};
std::atomic<uint64_t> g_failed{0};

// Numbers the allocation from 1 and fails only the target, or, with onwards, the target and each
// later one. Example: target 3 fails the third allocation only; with onwards it fails 3, 4, 5 and
// on. Target 0 never matches, since n is at least 1, so it fails nothing without onwards and
// everything with it.
bool ShouldFail() {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    const uint64_t n = g_counted.fetch_add(1) + 1;
    const uint64_t at = g_failAt.load();
    if (n == at || (n > at && g_onwards.load())) {
        g_failed.fetch_add(1);
        return true;
    }
    return false;
}

void* Allocate(std::size_t n) {
    if (ShouldFail()) return nullptr;
    // malloc(0) may answer nullptr, which the callers would take for a failure, so a zero-size
    // request asks for one byte.
    return std::malloc(n == 0 ? 1 : n);
}

void* AllocateAligned(std::size_t n, std::size_t alignment) {
    if (ShouldFail()) return nullptr;
    if (n == 0) n = 1;
#if defined(_WIN32)
    return _aligned_malloc(n, alignment);
#else
    // posix_memalign rejects an alignment smaller than a pointer.
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    void* p = nullptr;
    // posix_memalign reports failure by its return value, not through p, so only a zero return
    // hands back p.
    return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
#endif
}

void FreeAligned(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}

void* AllocateOrThrow(std::size_t n) {
    void* p = Allocate(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* AllocateAlignedOrThrow(std::size_t n, std::align_val_t alignment) {
    void* p = AllocateAligned(n, static_cast<std::size_t>(alignment));
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

// Counters restart here, so AllocationsCounted and AllocationsFailed cover only the allocations
// since this call.
void FailAllocation(uint64_t n, bool onwards) {
    g_counted.store(0);
    g_failed.store(0);
    g_failAt.store(n);
    g_onwards.store(onwards);
    g_armed.store(true, std::memory_order_release);
}

void StopFailing() { g_armed.store(false, std::memory_order_release); }

uint64_t AllocationsCounted() { return g_counted.load(); }
uint64_t AllocationsFailed() { return g_failed.load(); }

}  // namespace mvdb::test

using mvdb::test::Allocate;
using mvdb::test::AllocateAligned;
using mvdb::test::AllocateAlignedOrThrow;
using mvdb::test::AllocateOrThrow;
using mvdb::test::FreeAligned;

void* operator new(std::size_t n) { return AllocateOrThrow(n); }
void* operator new[](std::size_t n) { return AllocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAlignedOrThrow(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAlignedOrThrow(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return AllocateAligned(n, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { FreeAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { FreeAligned(p); }
