#include "storage/write_merge.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace mvdb {

std::vector<format::FileWrite> MergeWrites(
    const std::vector<const std::vector<format::FileWrite>*>& changes) {
    // Every write, numbered in the order it was made.
    std::vector<const format::FileWrite*> writes;
    for (const std::vector<format::FileWrite>* change : changes) {
        for (const format::FileWrite& w : *change) {
            if (!w.bytes.empty()) writes.push_back(&w);
        }
    }
    std::vector<size_t> order(writes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // By file and offset; among writes at one offset, in the order made.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return std::tuple(writes[a]->file, writes[a]->offset, a) <
               std::tuple(writes[b]->file, writes[b]->offset, b);
    });

    std::vector<format::FileWrite> merged;
    std::vector<size_t> members;
    for (size_t first = 0; first < order.size();) {
        // A run of writes to one file that overlap or touch, one after another.
        const format::FileWrite& head = *writes[order[first]];
        uint64_t end = head.offset + head.bytes.size();
        size_t last = first + 1;
        for (; last < order.size(); ++last) {
            const format::FileWrite& next = *writes[order[last]];
            if (next.file != head.file || next.offset > end) break;
            end = std::max<uint64_t>(end, next.offset + next.bytes.size());
        }
        // Laid over each other in the order they were made: the last one wins.
        members.assign(order.begin() + static_cast<std::ptrdiff_t>(first),
                       order.begin() + static_cast<std::ptrdiff_t>(last));
        std::sort(members.begin(), members.end());
        format::FileWrite run{head.file, head.offset,
                              std::vector<uint8_t>(static_cast<size_t>(end - head.offset))};
        for (const size_t m : members) {
            const format::FileWrite& w = *writes[m];
            std::memcpy(run.bytes.data() + (w.offset - run.offset), w.bytes.data(), w.bytes.size());
        }
        merged.push_back(std::move(run));
        first = last;
    }
    return merged;
}

}  // namespace mvdb
