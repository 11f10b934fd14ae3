// The configured database as the tool reads it: its three files through
// the library's read-only snapshot (storage/read_snapshot.h), so that what
// is shown is the state the journal makes, while nothing is written, locked
// or created. Records are handed out one at a time, in position order, so
// a listing needs memory for one record however large the catalogue. The
// same reading serves status, the listings, info, check and export.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/catalogue_file.h"
#include "cli/locations.h"
#include "format/container.h"
#include "storage/read_snapshot.h"

namespace mvdb::cli {

class DatabaseView {
public:
    // Reads the journal beside the media file; the files are opened when
    // first read. Throws FileError when none of the three files exists.
    explicit DatabaseView(const DatabaseLocations& where);

    const ReadSnapshot& snapshot() const { return *snapshot_; }
    const DatabaseLocations& locations() const { return where_; }

    // The file of one catalogue as the journal makes it; throws FileError
    // when it cannot be read.
    CatalogueFile Open(Catalogue kind) const;

    // Each record of a sound file, deleted ones included, in position order;
    // nothing for a missing or damaged file. Throws FileError when a block
    // cannot be read.
    void ForEachCategory(const std::function<void(int32_t, const CategoryInfo&)>& visit) const;
    void ForEachMedia(const std::function<void(int32_t, const format::MediaElement&)>& visit) const;
    void ForEachClient(const std::function<void(int32_t, const ClientInfo&)>& visit) const;

    // One record by position; nullopt when the file holds no such record.
    std::optional<CategoryInfo> CategoryAt(int32_t id) const;
    std::optional<format::MediaElement> MediaAt(int32_t index) const;

    // The account user name of the media file's header, as the library
    // takes it; empty when the file is missing.
    std::string AccountUserName() const;

private:
    template <typename Record>
    void ForEach(Catalogue kind, const std::function<void(int32_t, const Record&)>& visit) const;
    template <typename Record>
    std::optional<Record> At(Catalogue kind, int32_t position) const;

    DatabaseLocations where_;
    std::unique_ptr<ReadSnapshot> snapshot_;
};

// The journal's file of a catalogue.
format::JournalFile JournalFileOf(Catalogue kind);

}  // namespace mvdb::cli
