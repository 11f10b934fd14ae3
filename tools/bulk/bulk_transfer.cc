/*
 * Gives the bulk tools whole-catalogue export and single-change import over the library's internal
 * DatabaseHandle. Each call opens its own handle, which the unique_ptr closes on every return
 * path, including after an error. Imports run inside the handle's Change with the journal, so that
 * a batch is stored whole or not at all. Running out of memory becomes an error string and a false
 * or -1 result, not an exception.
 */
#include "bulk/bulk_transfer.h"

#include <memory>

#include "frame/database_handle.h"
#include "storage/transaction.h"

namespace mvdb::bulk {

namespace {

// Sets `error` only when the open fails; each caller returns at once on a null handle, so the
// message is never overwritten.
std::unique_ptr<DatabaseHandle> OpenOrSay(std::string* error) {
    std::unique_ptr<DatabaseHandle> handle = DatabaseHandle::Open();
    if (!handle)
        *error =
            "the database cannot be opened: another program has it open, or its journal cannot be replayed";
    return handle;
}

}  // namespace

bool ReadCatalogue(ImportBatch* out, std::string* error) {
    try {
        const std::unique_ptr<DatabaseHandle> handle = OpenOrSay(error);
        if (!handle) return false;
        // A failed Export may leave `out` partly filled; callers should rely on the false result,
        // not on its contents.
        if (!handle->catalogue().Export(out)) {
            *error = "records of the database could not be read from its files";
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        *error = "not enough memory to read the catalogue";
        return false;
    }
}

namespace {

// Records is either const ImportBatch or ImportSource, passed straight to Catalogue::Import. A
// bad_alloc from opening or importing also ends in -1.
template <typename Records>
int32_t ImportInto(Records& records, ImportMode mode, ImportRefusal* refusal, std::string* error) {
    try {
        const std::unique_ptr<DatabaseHandle> handle = OpenOrSay(error);
        if (!handle) return -1;
        // Without the journal the change could not be made all or nothing.
        if (handle->journal() == nullptr) {
            *error = "the database's journal cannot be opened, so the import could not be all or nothing";
            return -1;
        }
        // A refused batch is dropped whole.
        return handle->Change(
            [&](DatabaseHandle& db) { return db.catalogue().Import(records, mode, refusal, db.journal()); },
            true);
    } catch (const std::bad_alloc&) {
        *error = "not enough memory for the import";
        return -1;
    }
}

}  // namespace

int32_t Import(const ImportBatch& batch, ImportMode mode, ImportRefusal* refusal, std::string* error) {
    return ImportInto(batch, mode, refusal, error);
}

int32_t Import(ImportSource& source, ImportMode mode, ImportRefusal* refusal, std::string* error) {
    return ImportInto(source, mode, refusal, error);
}

}  // namespace mvdb::bulk
