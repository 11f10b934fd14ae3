// Making a copy of a database (a backup, or any database folder) the
// configured database. The files in place are kept beside under
// "<name>.before-restore-<UTC date and time>", and the swap survives a
// crash at any point: the new files are first made whole beside their
// places, then an intent file beside the media file ("MVDB.restore") names
// every rename of the swap. From the moment it is durable the swap is
// finished by whoever comes next: the restore itself, the next open of the
// database, or the next restore. Before that moment nothing in place has
// changed. So the database is always the old one or the new one, whole.
#pragma once

#include <cstdint>
#include <string>

#include "backup/database_copy.h"
#include "storage/read_snapshot.h"

namespace mvdb::backup {

inline constexpr char kRestoreIntentName[] = "MVDB.restore";

struct RestoreResult {
    enum class Outcome { kRestored, kDatabaseOpen, kFailed };
    Outcome outcome = Outcome::kFailed;
    std::string error;      // for people, when not restored
    std::string keptStamp;  // the "<UTC date and time>" of the kept names
};

// Replaces the database at `target` by a copy of the one at `source`,
// while no program has the database open (it is held for the whole swap).
// `stamp` names the kept files: "<path>.before-restore-<stamp>".
RestoreResult RestoreDatabase(const ReadSnapshot::Paths& source, const ReadSnapshot::Paths& target,
                              const std::string& stamp, const CopyProgress& progress = {});

// Finishes a swap that a crash interrupted, when the intent file beside
// the media file of `target` says one was under way; true when there was
// none or it is finished now. False, and nothing renamed, for an intent
// that names anything but the renames a restore of `target` makes. The
// caller holds the database (no other program has it open).
bool FinishInterruptedRestore(const ReadSnapshot::Paths& target);

// The name a file in place is kept under: "<path>.before-restore-<stamp>".
std::string KeptName(const std::string& path, const std::string& stamp);

}  // namespace mvdb::backup
