// Whether salvage may keep a single stored record: the checker's rules for
// one record (check/record_rules.h), judged at the position the record
// gives itself. The tree, the categories of the items and the info files
// are judged later, with the whole catalogue.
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

// Empty when the record passes; otherwise why not ("the record has the
// record size 0 instead of 960").
std::string RecordFault(format::Catalogue kind, const uint8_t* record);

}  // namespace mvdb::salvage
