// What a single stored record must be for salvage to keep it: the rules a
// record obeys whatever its neighbours hold. The tree, the categories of
// the items and the info files are judged later, with the whole catalogue.
#pragma once

#include <cstdint>
#include <string>

#include "format/container.h"

namespace mvdb::salvage {

// The position a record gives itself (categoryId or recordIndex), read
// from its file bytes.
int32_t OwnIndexOf(format::Catalogue kind, const uint8_t* record);
// Where that field lies in the record.
size_t OwnIndexOffset(format::Catalogue kind);

// Empty when the record's bytes could have been written by the library;
// otherwise why not, in a few words ("the status 0x7 is neither ...").
std::string RecordFault(format::Catalogue kind, const uint8_t* record);

// Whether the record is marked deleted.
bool IsDeletedRecord(format::Catalogue kind, const uint8_t* record);

}  // namespace mvdb::salvage
