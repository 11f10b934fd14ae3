/*
 * Judges one stored catalogue record for salvage with the checker's per-record rules, at the
 * position the record names for itself. OwnIndexOf reads that index from the field OwnIndexOffset
 * locates; RecordFault turns away a negative index, then turns the first fault FaultsOf returns
 * into a sentence.
 */
#include "salvage/record_rules.h"

#include <cstddef>
#include <cstring>

#include "check/record_rules.h"

namespace mvdb::salvage {

namespace {

using format::Catalogue;

// Category and client records are copied into their structs before judging; a media record is
// judged from its raw bytes. Reached only through RecordFault, after a negative index was turned
// away, so the unsigned position never wraps.
std::vector<check::RecordFault> FaultsOf(Catalogue kind, const uint8_t* record) {
    // A record is judged where it says it belongs: salvage places it there.
    const uint64_t position = static_cast<uint64_t>(OwnIndexOf(kind, record));
    switch (kind) {
        case Catalogue::kCategory: {
            CategoryInfo info;
            std::memcpy(&info, record, sizeof info);
            return check::CategoryRecordFaults(info, position);
        }
        case Catalogue::kClient: {
            ClientInfo info;
            std::memcpy(&info, record, sizeof info);
            return check::ClientRecordFaults(info, position);
        }
        case Catalogue::kMedia:
            break;
    }
    return check::MediaRecordFaults(reinterpret_cast<const char*>(record));
}

}  // namespace

size_t OwnIndexOffset(Catalogue kind) {
    switch (kind) {
        case Catalogue::kCategory:
            return offsetof(CategoryInfo, categoryId);
        case Catalogue::kClient:
            return offsetof(ClientInfo, recordIndex);
        case Catalogue::kMedia:
            break;
    }
    return offsetof(MediaInfo, recordIndex);
}

int32_t OwnIndexOf(Catalogue kind, const uint8_t* record) {
    int32_t index = 0;
    std::memcpy(&index, record + OwnIndexOffset(kind), sizeof index);
    return index;
}

std::string RecordFault(Catalogue kind, const uint8_t* record) {
    const int32_t position = OwnIndexOf(kind, record);
    if (position < 0) return "it says it is record " + std::to_string(position) + ", which is no position";
    const std::vector<check::RecordFault> faults = FaultsOf(kind, record);
    if (faults.empty()) return {};
    // Only the first fault is told; its detail reads on directly after "the record".
    return "the record" + faults.front().detail;
}

}  // namespace mvdb::salvage
