// What a bulk import brings into the catalogue, and why one was refused.
// The catalogue takes a whole batch as ONE change (Catalogue::Import): its
// records are checked first, then stored with one write per file and one
// flush; when anything is refused or the change cannot be made durable the
// catalogue stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "mvdb.h"

namespace mvdb {

struct ImportBatch {
    // Replacing, the categories in position order (each one's id is its
    // position); appending, categories that must already exist as given
    // (same id and name, live).
    std::vector<CategoryInfo> categories;
    // Media items, in the order they are to be stored. Replacing, they
    // become positions 0.. as given (deleted ones included, so positions
    // and identities survive); appending, the live ones are added after the
    // existing items, as an add would store them (stamped now, this host
    // when they name none), and deleted ones are skipped.
    std::vector<MediaInfo> media;
    // Client and user records (users by the "global\" prefix). Replacing,
    // they become the client file as given; appending, each is added at the
    // end and a name that already has a live record of its kind is refused.
    std::vector<ClientInfo> clients;
};

enum class ImportMode { kAppend, kReplace };

// One piece of additional info of an imported media item: its number
// (0 to 7), its type (equal to its number, as SetAddInfo requires) and its
// bytes, which the source keeps until it reads the next record.
struct ImportPiece {
    int32_t number = 0;
    int32_t type = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Where a streaming import reads its records from, one at a time, while the
// catalogue writes them: a media item is read straight into the storage the
// import writes to the file from, so no record is copied on its way.
class ImportSource {
public:
    enum class Kind { kEnd, kCategory, kMedia, kClient, kFailed };
    virtual ~ImportSource() = default;
    // Reads the next record into the one of `category`, `media` and
    // `client` its kind names (the record whole: every field set), and a
    // media item's info pieces into `pieces` (cleared first). kEnd after
    // the last record; kFailed when the source cannot go on (it knows why):
    // the import then changes nothing.
    virtual Kind Next(CategoryInfo* category, MediaInfo* media, ClientInfo* client,
                      std::vector<ImportPiece>* pieces) = 0;
};

// The record that made an import refuse the batch.
struct ImportRefusal {
    enum class Kind { kNone, kCategory, kMedia, kClient, kSource } kind = Kind::kNone;
    size_t item = 0;  // its position among the records of its kind
    std::string reason;
};

}  // namespace mvdb
