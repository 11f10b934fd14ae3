// Every export runs its body through Guarded (a read) or GuardedChange (a
// change): a null handle answers its null result, and nothing thrown inside
// ever crosses the C interface. A change's body is one transaction, run under
// the handle's change lock until it joins the journal's queue
// (DatabaseHandle::Change): what it writes commits at its end as a whole, no
// other change comes between its body and its place in the journal, the
// flush it waits for is shared with the changes queued beside it, and a
// change that cannot be made durable answers MVDB_ERR_WRITE with memory as it
// was before. A read takes no lock of the handle's, so it never waits for a
// change's flush.
#pragma once

#include <cstdint>
#include <new>

#include "frame/database_handle.h"
#include "storage/transaction.h"

namespace mvdb {

template <typename Body>
int32_t Guarded(MVDB_HANDLE handle, int32_t nullResult, int32_t failureResult, Body&& body) noexcept {
    DatabaseHandle* db = FromHandle(handle);
    if (db == nullptr) return nullResult;
    try {
        return body(*db);
    } catch (...) {
        return failureResult;
    }
}

template <typename Body>
int32_t GuardedChange(MVDB_HANDLE handle, int32_t nullResult, int32_t failureResult, Body&& body) noexcept {
    DatabaseHandle* db = FromHandle(handle);
    if (db == nullptr) return nullResult;
    try {
        return db->Change(body);
    } catch (...) {
        return failureResult;
    }
}

template <typename Body>
int32_t GuardedChange(MVDB_HANDLE handle, Body&& body) noexcept {
    return GuardedChange(handle, MVDB_ERR_INVALID, MVDB_ERR_INVALID, static_cast<Body&&>(body));
}

template <typename Body>
int32_t Guarded(MVDB_HANDLE handle, Body&& body) noexcept {
    return Guarded(handle, MVDB_ERR_INVALID, MVDB_ERR_INVALID, static_cast<Body&&>(body));
}

}  // namespace mvdb
