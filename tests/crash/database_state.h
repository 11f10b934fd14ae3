// What the crash and commit tests compare: everything a caller can see of an
// open database, and what the file check finds in a closed one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "mvdb.h"

namespace mvdb::test {

// `n` bytes that differ with `seed`: the content of a test's info piece.
std::string Bytes(size_t n, char seed);

// Everything a caller can see of the database, with the clock fields out.
std::string Digest(MVDB_HANDLE db);

// Problems the file check finds in the closed database's files (categories,
// media, clients) and info folder, one per line.
std::string CheckFindings(const std::vector<std::string>& files, const std::string& infoFolder);

}  // namespace mvdb::test
