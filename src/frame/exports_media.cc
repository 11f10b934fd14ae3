// The media change, query and additional-info exports. The changes go
// through the catalogue, which applies the category access rules.
#include "frame/database_handle.h"
#include "frame/export_guard.h"

using mvdb::DatabaseHandle;
using mvdb::Guarded;
using mvdb::GuardedChange;

extern "C" {

int32_t MVDB_CALL AddMediaInfo(MVDB_HANDLE handle, MediaInfo* info) {
    // Unlike the other changes here, the guard is given MVDB_ERR_INVALID and MVDB_ERR_NO_RECORD as
    // its two extra results.
    return GuardedChange(handle, MVDB_ERR_INVALID, MVDB_ERR_NO_RECORD,
                         [&](DatabaseHandle& db) { return db.catalogue().AddMedia(info); });
}

int32_t MVDB_CALL DelMediaInfo(MVDB_HANDLE handle, int32_t index) {
    return GuardedChange(handle, [&](DatabaseHandle& db) { return db.catalogue().DeleteMedia(index); });
}

int32_t MVDB_CALL ReplaceMediaInfo(MVDB_HANDLE handle, int32_t index, MediaInfo* info) {
    return GuardedChange(handle,
                         [&](DatabaseHandle& db) { return db.catalogue().ReplaceMedia(index, info); });
}

int32_t MVDB_CALL ModifyMediaInfo(MVDB_HANDLE handle, MediaInfo* info) {
    // No index is passed: the target comes from info itself, its recordIndex or else its key name,
    // and the catalogue chooses and updates it.
    return GuardedChange(handle, [&](DatabaseHandle& db) { return db.catalogue().ModifyMedia(info); });
}

int32_t MVDB_CALL ClearMediaInfo(MVDB_HANDLE handle) {
    return GuardedChange(handle, [](DatabaseHandle& db) { return db.catalogue().ClearMedia(); });
}

int32_t MVDB_CALL GetMediaCount(MVDB_HANDLE handle) {
    return Guarded(handle, [](DatabaseHandle& db) { return db.media().RecordCount(); });
}

int32_t MVDB_CALL GetMediaInfo(MVDB_HANDLE handle, int32_t index, MediaInfo* info) {
    // Reads bypass the catalogue: GetRecord answers MVDB_ERR_INVALID for a null info,
    // MVDB_ERR_SHORT_READ when the element cannot be read, and MVDB_ERR_OUT_OF_RANGE for an absent
    // or deleted item, such as an index past the end.
    return Guarded(handle, [&](DatabaseHandle& db) { return db.media().GetRecord(index, info); });
}

int32_t MVDB_CALL SearchMedia(MVDB_HANDLE handle, const char* location, const char* keyName) {
    // SearchMedia is SearchMediaNext with start 0; a later call passes its own start to go on from
    // there.
    return Guarded(handle, [&](DatabaseHandle& db) { return db.media().Search(location, keyName, 0); });
}

int32_t MVDB_CALL SearchMediaNext(MVDB_HANDLE handle, const char* location, const char* keyName,
                                  int32_t start) {
    return Guarded(handle, [&](DatabaseHandle& db) { return db.media().Search(location, keyName, start); });
}

int32_t MVDB_CALL CheckChangedData(MVDB_HANDLE handle, int32_t since, int32_t slot) {
    // CheckChangedData, CheckCategorizedData and CheckNormalData each rebuild result slot `slot`
    // with copies of the elements they select; GetChangedData then reads entry `position` of
    // whichever one filled that slot.
    return Guarded(handle, [&](DatabaseHandle& db) { return db.media().CollectChanged(since, slot); });
}

int32_t MVDB_CALL CheckCategorizedData(MVDB_HANDLE handle, int32_t categoryId, int32_t slot) {
    return Guarded(handle,
                   [&](DatabaseHandle& db) { return db.media().CollectCategorized(categoryId, slot); });
}

int32_t MVDB_CALL CheckNormalData(MVDB_HANDLE handle, int32_t slot) {
    return Guarded(handle, [&](DatabaseHandle& db) { return db.media().CollectNormal(slot); });
}

int32_t MVDB_CALL GetChangedData(MVDB_HANDLE handle, int32_t position, MediaInfo* info, int32_t slot) {
    return Guarded(handle,
                   [&](DatabaseHandle& db) { return db.media().GetSlotRecord(position, info, slot); });
}

int32_t MVDB_CALL SetAddInfo(MVDB_HANDLE handle, int32_t index, int32_t number, int32_t size, int32_t type,
                             const void* data) {
    // MediaDatabase::SetAddInfo switches the item to file mode even when it then fails. It
    // requires number == type, so number 2 with type 3 gives MVDB_ERR_OUT_OF_RANGE. A negative
    // size, or null data with a nonzero size, gives MVDB_ERR_WRITE.
    return GuardedChange(
        handle, [&](DatabaseHandle& db) { return db.media().SetAddInfo(index, number, size, type, data); });
}

int32_t MVDB_CALL GetAddInfoType(MVDB_HANDLE handle, int32_t index, int32_t number, int32_t* size,
                                 int32_t* type) {
    // size and type may be null and are then not written. For inline text, number must be 0, the
    // type reported is 0, and an empty text gives MVDB_ERR_NOT_FOUND.
    return Guarded(handle,
                   [&](DatabaseHandle& db) { return db.media().GetAddInfoType(index, number, size, type); });
}

int32_t MVDB_CALL GetAddInfo(MVDB_HANDLE handle, int32_t index, int32_t number, void* buffer) {
    return Guarded(handle, [&](DatabaseHandle& db) {
        // In inline-text mode the text is copied with a NUL after it, so buffer needs one byte
        // more than the size GetAddInfoType reports; in file mode the stored size is read from the
        // file.
        const int32_t rc = db.media().GetAddInfo(index, number, buffer);
        // A piece whose file is gone is forgotten in memory; under the change
        // lock, so that it is never a piece a change is just putting in
        // place, and once every queued change has put its pieces in place.
        if (rc == MVDB_ERR_NOT_FOUND)
            db.Change([&](DatabaseHandle& d) {
                if (d.journal() != nullptr) d.journal()->Settle();
                // ForgetMissingPiece returns 0 and forgets the piece only when its file path does
                // not exist, so a file that merely failed to open is kept.
                return d.media().ForgetMissingPiece(index, number);
            });
        // The change's own result is dropped, so the caller still gets MVDB_ERR_NOT_FOUND from the
        // read.
        return rc;
    });
}

int32_t MVDB_CALL DelAddInfo(MVDB_HANDLE handle, int32_t index, int32_t number) {
    // In file mode the info file is removed when the change commits; in either mode the record
    // without the piece is written through.
    return GuardedChange(handle, [&](DatabaseHandle& db) { return db.media().DelAddInfo(index, number); });
}

int32_t MVDB_CALL CheckAddInfo(MVDB_HANDLE handle, int32_t index) {
    // Answers the number of pieces in the item's info area, or MVDB_ERR_OUT_OF_RANGE for a bad or
    // deleted index.
    return Guarded(handle, [&](DatabaseHandle& db) { return db.media().CheckAddInfo(index); });
}

}  // extern "C"

extern "C" int32_t MVDB_CALL FindMedia(MVDB_HANDLE handle, int32_t /*unused*/, const FindCriteria* criteria,
                                       int32_t slot) {
    // The second argument is ignored. criteria heads the criteria list, and the matches go into
    // result slot `slot`.
    return Guarded(handle, [&](DatabaseHandle& db) { return db.media().FindMedia(criteria, slot); });
}
