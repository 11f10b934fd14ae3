// The category tree: ids are positions, the Root heads it at position 0,
// and every live category hangs below a live parent, up to the Root.
#include <cstring>

#include "check/check_steps.h"
#include "check/record_rules.h"

namespace mvdb::check {

namespace {

// Gives the label that starts every finding for this record, such as `category 5 "name"`.
std::string Describe(const FieldText& fieldText, const CategoryInfo& info, uint64_t position) {
    return "category " + std::to_string(position) + " " +
           QuotedField(fieldText, info.categoryName, sizeof info.categoryName);
}

// A deleted Root is reported instead of a wrong parent, never together with it.
void CheckRoot(const CheckStep& step, const CategoryInfo& root) {
    if (root.categoryStatus & MVDB_CATEGORY_DELETED) {
        step.Report(0, "deleted Root", "the Root at position 0 is deleted");
    } else if (root.parentId != -1) {
        step.Report(
            0, "Root parent",
            "the Root at position 0 has the parent " + std::to_string(root.parentId) + " instead of -1");
    }
}

// Follows the parents of every live category whose parent is live; a walk
// that does not reach the Root within as many steps as there are
// categories goes round a loop.
void CheckReachable(const CheckStep& step, const CategoryTable& table,
                    const std::vector<std::string>& names) {
    // Starts at 1, since the Root is where every walk ends. A walk that keeps finding live,
    // in-range parents without reaching 0 after more steps than there are positions must revisit
    // one. So each category on a loop, and each category hanging below one, is reported.
    for (size_t start = 1; start < table.size(); ++start) {
        if (!table[start].live) continue;
        int32_t at = static_cast<int32_t>(start);
        size_t steps = 0;
        bool parentsLive = true;
        while (at != 0 && steps <= table.size()) {
            const int32_t parent = table[static_cast<size_t>(at)].parentId;
            if (parent < 0 || static_cast<size_t>(parent) >= table.size() ||
                !table[static_cast<size_t>(parent)].live) {
                parentsLive = false;  // reported as a dead parent already
                break;
            }
            at = parent;
            ++steps;
        }
        if (parentsLive && at != 0) {
            step.Report(start, "unreachable category",
                        names[start] + " is not reachable from the Root: its parents form a loop");
        }
    }
}

}  // namespace

// The table and names are indexed by position, with one entry for each record read; deleted
// records are kept with live false, so that parent ids can be looked up as positions.
CategoryTable CheckCategories(const CheckStep& step) {
    CategoryTable table;
    std::vector<std::string> names;
    std::optional<CategoryInfo> root;
    ForEachRecord(step, [&](uint64_t position, const char* bytes) {
        CategoryInfo info;
        std::memcpy(&info, bytes, sizeof info);
        names.push_back(Describe(step.fieldText, info, position));
        table.push_back({(info.categoryStatus & MVDB_CATEGORY_DELETED) == 0, info.parentId});
        // Records are visited from position 0, so a non-empty table always has root set before
        // CheckRoot uses it.
        if (position == 0) root = info;
        for (const RecordFault& fault : CategoryRecordFaults(info, position))
            step.Report(position, fault.kind, names.back() + fault.detail);
    });
    if (table.empty()) {
        // A negative count has already been reported by the container check, so "no Root" is added
        // only for a count of zero or more.
        if (step.file.count() && *step.file.count() >= 0) {
            step.Report(std::nullopt, "no Root", "the file holds no category, not even the Root");
        }
        return table;
    }
    CheckRoot(step, *root);
    for (size_t position = 1; position < table.size(); ++position) {
        if (!table[position].live) continue;
        const int32_t parent = table[position].parentId;
        // Parent ids are used as positions, since ids equal positions.
        if (parent < 0 || static_cast<size_t>(parent) >= table.size()) {
            step.Report(
                position, "parents that do not exist",
                names[position] + " has the parent " + std::to_string(parent) + ", which does not exist");
        } else if (!table[static_cast<size_t>(parent)].live) {
            step.Report(position, "parents that are deleted",
                        names[position] + " has the parent " + std::to_string(parent) + ", which is deleted");
        }
    }
    // Runs after the parent checks, and skips the broken chains those checks have already
    // reported.
    CheckReachable(step, table, names);
    return table;
}

}  // namespace mvdb::check
