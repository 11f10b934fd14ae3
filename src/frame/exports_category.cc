// The category exports.
#include "frame/database_handle.h"
#include "frame/export_guard.h"

using mvdb::DatabaseHandle;
using mvdb::Guarded;
using mvdb::GuardedChange;

extern "C" {

int32_t MVDB_CALL GetCategoryCount(MVDB_HANDLE handle) {
    // Reads go straight to the category table through Guarded, while the add, delete and replace
    // below go through the catalogue under GuardedChange.
    return Guarded(handle, [](DatabaseHandle& db) { return db.categories().GetCount(); });
}

int32_t MVDB_CALL GetCategoryInfo(MVDB_HANDLE handle, int32_t position, CategoryInfo* info) {
    // The lambda captures position and info by reference, which holds because Guarded runs it and
    // returns its result before this call returns.
    return Guarded(handle, [&](DatabaseHandle& db) { return db.categories().GetRecord(position, info); });
}

int32_t MVDB_CALL AddCategoryInfo(MVDB_HANDLE handle, CategoryInfo* info) {
    return GuardedChange(handle, [&](DatabaseHandle& db) { return db.catalogue().AddCategory(info); });
}

int32_t MVDB_CALL DelCategoryInfo(MVDB_HANDLE handle, int32_t position, int32_t mode) {
    // The position and mode are handed to the catalogue unchanged; this export adds no check of
    // its own.
    return GuardedChange(handle,
                         [&](DatabaseHandle& db) { return db.catalogue().DeleteCategory(position, mode); });
}

int32_t MVDB_CALL ReplaceCategoryInfo(MVDB_HANDLE handle, int32_t position, CategoryInfo* info) {
    return GuardedChange(handle,
                         [&](DatabaseHandle& db) { return db.catalogue().ReplaceCategory(position, info); });
}

int32_t MVDB_CALL CheckChildCategory(MVDB_HANDLE handle, int32_t position, int32_t slot) {
    // Fills result slot `slot` from the children of the category at `position`; GetCheckedCategory
    // then reads entry n of that slot, so both calls must name the same slot.
    return Guarded(handle,
                   [&](DatabaseHandle& db) { return db.categories().CollectChildren(position, slot); });
}

int32_t MVDB_CALL GetCheckedCategory(MVDB_HANDLE handle, int32_t n, CategoryInfo* info, int32_t slot) {
    return Guarded(handle, [&](DatabaseHandle& db) { return db.categories().GetCollected(n, info, slot); });
}

int32_t MVDB_CALL GetCategoryAccessFlag(MVDB_HANDLE handle, int32_t position, uint32_t* flags) {
    return Guarded(handle, [&](DatabaseHandle& db) {
        // A null flags pointer answers MVDB_ERR_INVALID without consulting the category table.
        if (flags == nullptr) return MVDB_ERR_INVALID;
        return db.categories().GetAccessFlags(position, flags);
    });
}

}  // extern "C"
