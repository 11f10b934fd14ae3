// The database files read straight from the disk, as the library's checker
// reads them (check/catalogue_file.h), under the names the tool uses.
#pragma once

#include <string>
#include <vector>

#include "check/catalogue_file.h"

namespace mvdb::cli {

using check::CatalogueFile;
using check::CatalogueNamed;
using check::CatalogueTraits;
using check::FileError;
using check::RecordsToRead;
using check::TraitsOf;
using check::VisitRecords;
using format::Catalogue;
using format::kAccountBytes;
using format::kAccountOffset;
using format::kCountOffset;
using format::kFileMagic;
using format::kMagicBytes;
using format::kRecordsOffset;

// The records of a client file whose header is sound, deleted ones
// included, in file order; empty when the file cannot be read. The client
// functions of the library never hand out user records, so the tool reads
// them here, while its own handle keeps the file as the library holds it.
std::vector<ClientInfo> ReadClientRecords(const std::string& path);

}  // namespace mvdb::cli
