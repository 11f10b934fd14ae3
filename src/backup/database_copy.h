// A whole copy of a database (the three files and the info pieces its items
// name) into other paths, taken while a writer may hold the database and go
// on changing it. The copy is one state the database had: the files are
// read with the journal laid over them (storage/read_snapshot.h), and the
// info pieces are taken as that state names them, the copy being started
// again when a later change touched a piece it took or the writer started
// its journal afresh meanwhile. Nothing of the source is written or locked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "storage/read_snapshot.h"

namespace mvdb::backup {

struct CopyProgress {
    // Called with the bytes copied so far and the bytes the current attempt
    // copies in all (a restarted copy counts from 0 again).
    std::function<void(uint64_t done, uint64_t total)> advanced;
};

struct CopyResult {
    bool ok = false;
    std::string error;  // why the copy failed, for people
    int attempts = 0;
    uint64_t bytes = 0;    // copied by the attempt that succeeded
    size_t infoFiles = 0;  // info pieces copied
};

// How often a copy starts again because the writer overtook it, before it
// gives up.
inline constexpr int kCopyAttempts = 25;

// Copies `source` into `target` (each of the three file paths, and the info
// folder, which is made when missing). Files of `target` are replaced; the
// caller hands paths that hold nothing of value. A source file that does
// not exist is not copied. On failure what was written is removed again.
CopyResult CopyDatabase(const ReadSnapshot::Paths& source, const ReadSnapshot::Paths& target,
                        const CopyProgress& progress = {}, int attempts = kCopyAttempts);

}  // namespace mvdb::backup
