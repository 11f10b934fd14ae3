// The writes of several changes, in their order, as the fewest writes that
// leave the files as the changes would: what a flush of several changes
// makes in the main files (one write for records added one after another,
// one for a count each change wrote again).
#pragma once

#include <vector>

#include "format/journal_frame.h"

namespace mvdb {

// `changes` in their order, each a change's writes in its order. Writes
// that overlap or touch are made one write, each byte as the last write of
// it left it; bytes no write covers are never written. The writes come out
// by file, then by offset.
std::vector<format::FileWrite> MergeWrites(const std::vector<const std::vector<format::FileWrite>*>& changes);

}  // namespace mvdb
