// The open handles of this process. Every export looks its handle up here
// first, so a caller that passes what a failed open returned, or a handle it
// closed already, gets the answer for a null handle instead of a crash.
//
// The table is a fixed array of atomics: a lookup is a few loads without a
// lock, and the usual single handle sits in the first entry. Handles past
// the table's size still work; they are only not told from stale values.
#include <array>
#include <atomic>
#include <cstdint>

#include "frame/database_handle.h"

namespace mvdb {

namespace {

constexpr size_t kTrackedHandles = 64;

std::array<std::atomic<DatabaseHandle*>, kTrackedHandles>& OpenHandles() {
    static std::array<std::atomic<DatabaseHandle*>, kTrackedHandles> table{};
    return table;
}

// Set while a handle is open that did not fit the table.
std::atomic<int> g_untracked{0};

}  // namespace

void RegisterOpenHandle(DatabaseHandle* handle) {
    for (std::atomic<DatabaseHandle*>& entry : OpenHandles()) {
        DatabaseHandle* expected = nullptr;
        if (entry.compare_exchange_strong(expected, handle)) return;
    }
    g_untracked.fetch_add(1);
}

bool UnregisterOpenHandle(DatabaseHandle* handle) {
    for (std::atomic<DatabaseHandle*>& entry : OpenHandles()) {
        DatabaseHandle* expected = handle;
        if (entry.compare_exchange_strong(expected, nullptr)) return true;
    }
    if (g_untracked.load() == 0) return false;
    g_untracked.fetch_sub(1);
    return true;
}

DatabaseHandle* FromHandle(MVDB_HANDLE handle) {
    if (handle == nullptr || handle == MVDB_INVALID_HANDLE) return nullptr;
    // The caller's value is compared with the open handles as they are, and
    // cast only once it names one: a cast of a closed handle's value would
    // read the freed object (its type information).
    for (const std::atomic<DatabaseHandle*>& entry : OpenHandles()) {
        DatabaseHandle* open = entry.load(std::memory_order_acquire);
        if (open != nullptr && static_cast<MVDB_HANDLE>(open) == handle) return open;
    }
    // More handles are open than the table holds: the value is taken on trust.
    return g_untracked.load() > 0 ? static_cast<DatabaseHandle*>(handle) : nullptr;
}

}  // namespace mvdb
