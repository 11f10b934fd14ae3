/*
 * Tests one stored record against the rules it must meet on its own, returning one RecordFault per
 * broken rule; an empty vector means the record passes. Each kind string is the group key for the
 * findings cap, and each detail is written to follow the record's name in a finding. The category
 * and client rules take the record's position, so that its id or index can be compared with where
 * it lies.
 */
#include "check/record_rules.h"

#include <cstring>

#include "check/check_steps.h"
#include "format/container.h"
#include "format/info_area.h"

namespace mvdb::check {

namespace {

// Every mediaFlags bit the library and its callers give a meaning.
constexpr uint32_t kKnownMediaFlags =
    MVDB_MEDIA_DELETED | MVDB_MEDIA_NOT_NORMAL | MVDB_MEDIA_CATEGORY_NEUTRAL;

}  // namespace

std::vector<RecordFault> CategoryRecordFaults(const CategoryInfo& info, uint64_t position) {
    std::vector<RecordFault> faults;
    // The test is equality, not a mask, so a status that mixes the deleted bit with any other bit
    // fails too.
    if (info.categoryStatus != 0 && info.categoryStatus != MVDB_CATEGORY_DELETED) {
        faults.push_back({"flags no writer sets", " has the status " + Hex(info.categoryStatus) +
                                                      ", neither 0 (live) nor 0x4 (deleted)"});
    }
    // The size field must equal this build's sizeof(CategoryInfo); a record written with another
    // layout fails.
    if (info.recordSize != sizeof(CategoryInfo)) {
        faults.push_back(
            {"records whose size field is wrong", " has the record size " + std::to_string(info.recordSize) +
                                                      " instead of " + std::to_string(sizeof(CategoryInfo))});
    }
    // A negative id is caught before the cast, which would turn -1 into a huge value. The record
    // at position 3, for example, must carry id 3.
    if (info.categoryId < 0 || static_cast<uint64_t>(info.categoryId) != position) {
        faults.push_back({"ids that differ from positions",
                          " has the id " + std::to_string(info.categoryId) + "; ids equal positions"});
    }
    // If strnlen returns the full field length, there is no NUL within the field.
    if (strnlen(info.categoryName, sizeof info.categoryName) == sizeof info.categoryName) {
        faults.push_back({"names without a NUL", ": the name has no terminating NUL"});
    }
    return faults;
}

std::vector<RecordFault> ClientRecordFaults(const ClientInfo& info, uint64_t position) {
    std::vector<RecordFault> faults;
    // The cast keeps the comparison between signed values.
    if (info.recordSize != static_cast<int32_t>(sizeof(ClientInfo))) {
        faults.push_back(
            {"records whose size field is wrong", " has the record size " + std::to_string(info.recordSize) +
                                                      " instead of " + std::to_string(sizeof(ClientInfo))});
    }
    // As with categories, a negative index fails before the unsigned comparison.
    if (info.recordIndex < 0 || static_cast<uint64_t>(info.recordIndex) != position) {
        faults.push_back({"record indices that differ from positions",
                          " says it is record " + std::to_string(info.recordIndex)});
    }
    if (strnlen(info.clientName, sizeof info.clientName) == sizeof info.clientName) {
        faults.push_back({"names without a NUL", ": the name has no terminating NUL"});
    }
    // The library writes 0 (live) or 4 (deleted); anything else is no writer's.
    if (info.clientFlags != 0 && info.clientFlags != MVDB_CLIENT_DELETED) {
        faults.push_back({"flags no writer sets", " has the flags " +
                                                      Hex(static_cast<uint32_t>(info.clientFlags)) +
                                                      ", neither 0 (live) nor 4 (deleted)"});
    }
    return faults;
}

std::vector<RecordFault> MediaRecordFaults(const char* element) {
    std::vector<RecordFault> faults;
    MediaInfo info;
    std::memcpy(&info, element, sizeof info);
    if (info.recordSize != sizeof(MediaInfo)) {
        faults.push_back(
            {"records whose size field is wrong", " has the record size " + std::to_string(info.recordSize) +
                                                      " instead of " + std::to_string(sizeof(MediaInfo))});
    }
    // Values no writer produces are reported whether or not their bits
    // also say "deleted": a stray 0xFFFFFFFF must not pass as a deletion.
    if (const uint32_t unknown = info.mediaFlags & ~kKnownMediaFlags; unknown != 0) {
        // The unknown bits are mediaFlags with every known bit masked out, so only those bits are
        // named beside the full value.
        faults.push_back({"flags no writer sets", " has the flags " + Hex(info.mediaFlags) +
                                                      ", with the unknown bits " + Hex(unknown)});
    }
    const format::InfoArea area = format::InfoAreaOf(element);
    // Any other mode is reported here. MediaChecker's info area check then skips the item, because
    // it only looks at files mode.
    if (area.infoMode != format::kInfoModeInlineText && area.infoMode != format::kInfoModeFiles) {
        faults.push_back({"info areas in no mode",
                          ": the info area's mode " + std::to_string(area.infoMode) + " is neither 0 nor 1"});
    }
    return faults;
}

}  // namespace mvdb::check
