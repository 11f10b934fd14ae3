// Salvage: a new, sound database made from damaged files. Each file given
// (a ".damaged-<time>" copy the library kept, or any category, media or
// client file) is scanned for its records (salvage/record_scan.h); the
// records that pass the rules are kept at their positions, the tree is
// repaired (a category whose parent is gone goes below the Root, an item
// whose category is gone goes to the Root), the info files that match the
// kept items are copied, and every record left out is reported with the
// reason. The files given are only read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/container.h"

namespace mvdb::salvage {

struct SalvageOptions {
    std::vector<std::string> files;
    // Where the new database goes: a folder that does not exist yet (its
    // parent does) or is empty.
    std::string outFolder;
    // Where the media file's info files lie; empty: the folder "Info" beside
    // the media file.
    std::string infoFolder;
};

// One note of the report: a record left out, a repair, or something about
// a whole file. Texts are ASCII.
struct SalvageNote {
    std::string file;                 // the file given
    std::optional<int64_t> position;  // the record's position, when it has one
    std::optional<uint64_t> offset;   // where in the file its bytes lie
    std::string message;
};

struct SalvagedFile {
    std::string path;
    format::Catalogue kind = format::Catalogue::kCategory;
    uint64_t bytes = 0;
    bool magicSound = false;
    std::optional<int32_t> headerCount;
    uint64_t kept = 0;       // records kept
    uint64_t displaced = 0;  // of those, found away from where the header puts them
    uint64_t leftOut = 0;    // records left out
};

struct SalvageReport {
    std::vector<SalvagedFile> files;
    std::vector<SalvageNote> fileNotes;  // about headers and missing files
    std::vector<SalvageNote> leftOut;    // records (and info pieces) left out, and why
    std::vector<SalvageNote> repairs;    // what was changed to make the tree sound
    // What the new database holds: records of each file (deleted ones and
    // the deleted stand-ins for lost positions included) and info files.
    uint64_t categories = 0;
    uint64_t media = 0;
    uint64_t clients = 0;
    uint64_t infoFiles = 0;
    // The new files, named as a data folder holds them.
    std::string categoryFile, mediaFile, clientFile, infoFolder;
};

enum class SalvageStatus {
    kDone,
    kUnusable,   // a file cannot be read, its kind told, or two files are of one kind: nothing written
    kOutFailed,  // the output folder is not new and empty, or a write failed
};

struct SalvageResult {
    SalvageStatus status = SalvageStatus::kDone;
    std::string error;  // why, when not done
};

SalvageResult Salvage(const SalvageOptions& options, SalvageReport* report);

}  // namespace mvdb::salvage
