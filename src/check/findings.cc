/*
 * Caps findings per file and kind: Add keeps the first kListedPerKind of each pair and only counts
 * the rest, and Collect appends one summary line per pair that overflowed.
 */
#include "check/findings.h"

namespace mvdb::check {

void FindingList::Add(const std::string& file, std::optional<uint64_t> record, const std::string& kind,
                      const std::string& message) {
    const auto key = std::make_pair(file, kind);
    // With the cap at 20, the 21st finding of a pair is the first one counted rather than kept.
    if (++perKind_[key] > kListedPerKind) {
        ++overflow_[key];
        return;
    }
    findings_.push_back({file, record, message});
}

std::vector<Finding> FindingList::Collect() const {
    std::vector<Finding> all = findings_;
    for (const auto& [key, count] : overflow_) {
        all.push_back({key.first, std::nullopt, "and " + std::to_string(count) + " more: " + key.second});
    }
    return all;
}

}  // namespace mvdb::check
