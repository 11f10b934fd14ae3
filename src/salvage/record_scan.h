// Finds the records of one damaged catalogue file by their size fields and
// content rather than by the header alone: a record is kept wherever it
// lies, at the position it gives itself, when its bytes pass the record
// rules and nothing better claims its place. So a wrong magic or count, a
// record overwritten in the middle, bytes cut out of the middle or a file
// cut short lose only the records they touched.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "format/container.h"
#include "mvdb.h"

namespace mvdb::salvage {

// A record that was not kept, or something about the file as a whole
// (neither position nor offset).
struct ScanNote {
    std::optional<int64_t> position;  // the record's place in the catalogue, when known
    std::optional<uint64_t> offset;   // where in the file its bytes lie
    std::string reason;
};

struct ScannedFile {
    format::Catalogue kind = format::Catalogue::kCategory;
    std::vector<uint8_t> bytes;  // the whole file
    bool magicSound = false;
    std::optional<int32_t> headerCount;  // when the file is long enough to hold one
    // The count is believed when it follows the magic and the file holds
    // that many records: records behind it are then leftovers of a longer
    // file the library rewrote shorter, not part of the catalogue.
    bool countBelieved = false;
    // The account block as stored (scrambled), when it reads as one.
    std::optional<DBAccount> storedAccount;
    // Kept records: position -> offset of their bytes in `bytes`.
    std::map<int32_t, uint64_t> records;
    // Kept records found away from the place the header implies.
    uint64_t displaced = 0;
    std::vector<ScanNote> fileNotes;  // about the header
    std::vector<ScanNote> leftOut;    // records not kept, and why

    const uint8_t* Record(int32_t position) const { return bytes.data() + records.at(position); }
};

// Scans the bytes of a file of catalogue `kind`.
ScannedFile ScanRecords(format::Catalogue kind, std::vector<uint8_t> bytes);

// Which catalogue a file holds: by its name (MVDBCAT.db, MVDBMF.db,
// MVDBCLT.db in any case, also with ".damaged-..." or another suffix
// behind it), else by which kind of record it holds most of.
std::optional<format::Catalogue> TellCatalogue(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace mvdb::salvage
