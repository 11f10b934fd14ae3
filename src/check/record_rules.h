// The rules one stored record obeys whatever its neighbours hold: its size
// field, its own position, its status or flags, its name's NUL, its info
// area's mode. The checker reports each fault of a record; salvage keeps
// only records without one. The rules that need the whole catalogue (the
// tree, the items' categories, info files, names used twice) stay with the
// checker's steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mvdb.h"

namespace mvdb::check {

struct RecordFault {
    // What groups faults of one rule (check/findings.h caps each group).
    const char* kind;
    // What follows the record's name in a finding: " has the record size
    // 0 instead of 592", ": the name has no terminating NUL".
    std::string detail;
};

// `position` is where the record lies: its id or index must name it.
std::vector<RecordFault> CategoryRecordFaults(const CategoryInfo& info, uint64_t position);
std::vector<RecordFault> ClientRecordFaults(const ClientInfo& info, uint64_t position);
// A whole media element (1224 bytes): the item and its info area.
std::vector<RecordFault> MediaRecordFaults(const char* element);

}  // namespace mvdb::check
