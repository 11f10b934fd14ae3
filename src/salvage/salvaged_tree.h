// The kept records laid out by position, with deleted stand-ins where a
// position was lost (positions are identities), and the repairs that make
// what was kept one sound catalogue.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/container.h"
#include "mvdb.h"
#include "platform/platform.h"
#include "salvage/record_scan.h"

namespace mvdb::salvage {

CategoryInfo DeletedCategory(int32_t position);
ClientInfo DeletedClient(int32_t position);
format::MediaElement DeletedMedia(int32_t position);

// The kept records of `file` at their positions, `standIn(position)` at
// each position that kept nothing, up to the highest kept position.
template <typename Record, typename StandIn>
std::vector<Record> Collect(const ScannedFile& file, StandIn standIn) {
    std::vector<Record> records;
    if (file.records.empty()) return records;
    const int32_t highest = file.records.rbegin()->first;
    records.reserve(static_cast<size_t>(highest) + 1);
    for (int32_t position = 0; position <= highest; ++position) {
        const auto kept = file.records.find(position);
        if (kept == file.records.end()) {
            records.push_back(standIn(position));
            continue;
        }
        Record record;
        std::memcpy(&record, file.bytes.data() + kept->second, sizeof record);
        records.push_back(record);
    }
    return records;
}

// What a new category file holds: the Root and the live-video category.
std::vector<CategoryInfo> DefaultCategories();

// Makes the categories one tree: a sound Root at position 0 (a new one
// when it was lost or damaged), every live category below a live parent,
// no loops. A category whose parent is gone, deleted or part of a loop
// goes below the Root. Each change is described in `repairs`.
void RepairTree(std::vector<CategoryInfo>* categories, std::vector<std::string>* repairs);

bool IsLiveCategory(const std::vector<CategoryInfo>& categories, int32_t id);

struct DuplicateName {
    int32_t position;  // left out
    int32_t first;     // the live record with that name that is kept
};
// Replaces by deleted stand-ins the live clients whose names (compared as
// the library's lookups compare them) an earlier live client has.
std::vector<DuplicateName> LeaveOutDuplicateNames(const platform::CodePage& codePage,
                                                  std::vector<ClientInfo>* clients);

}  // namespace mvdb::salvage
