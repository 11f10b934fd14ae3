#include "salvage/salvaged_tree.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "storage/caseless_name.h"

namespace mvdb::salvage {

namespace {

// The record is value-initialised, so the name is zero-padded; at most size - 1 bytes are copied,
// which leaves a terminating zero even for a name that fills the field.
CategoryInfo MakeCategory(int32_t id, const std::string& name, int32_t parent, uint32_t flags) {
    CategoryInfo record{};
    record.recordSize = sizeof(CategoryInfo);
    record.categoryId = id;
    std::memcpy(record.categoryName, name.data(), std::min(name.size(), sizeof record.categoryName - 1));
    record.parentId = parent;
    record.accessFlags = flags;
    return record;
}

bool IsLive(const CategoryInfo& category) { return (category.categoryStatus & MVDB_CATEGORY_DELETED) == 0; }

}  // namespace

CategoryInfo DeletedCategory(int32_t position) {
    CategoryInfo record = MakeCategory(position, "", 0, 0);
    record.categoryStatus = MVDB_CATEGORY_DELETED;
    return record;
}

ClientInfo DeletedClient(int32_t position) {
    ClientInfo record{};
    record.recordSize = sizeof(ClientInfo);
    record.recordIndex = position;
    record.clientFlags = MVDB_CLIENT_DELETED;
    return record;
}

format::MediaElement DeletedMedia(int32_t position) {
    format::MediaElement element{};
    element.info.recordSize = sizeof(MediaInfo);
    element.info.recordIndex = position;
    element.info.mediaFlags = MVDB_MEDIA_DELETED;
    return element;
}

std::vector<CategoryInfo> DefaultCategories() {
    const std::unique_ptr<platform::CodePage> codePage = platform::CurrentCodePage();
    // The Root at 0 has parent -1; the live-video category at 1 hangs below it and is named for
    // the current code page.
    return {MakeCategory(0, "Root", -1, MVDB_CATEGORY_SYSTEM),
            MakeCategory(1, platform::LiveVideoCategoryName(*codePage), 0,
                         MVDB_CATEGORY_LIVE_VIDEO | MVDB_CATEGORY_NO_MEDIA_ADDITION |
                             MVDB_CATEGORY_NO_MEDIA_REMOVAL | MVDB_CATEGORY_SYSTEM)};
}

bool IsLiveCategory(const std::vector<CategoryInfo>& categories, int32_t id) {
    // Out-of-range ids, -1 included, are never live, so the range check guards the indexing.
    return id >= 0 && static_cast<size_t>(id) < categories.size() &&
           IsLive(categories[static_cast<size_t>(id)]);
}

void RepairTree(std::vector<CategoryInfo>* categories, std::vector<std::string>* repairs) {
    std::vector<CategoryInfo>& all = *categories;
    // The Root must sit at position 0: a missing or deleted one is replaced by a fresh Root.
    if (all.empty() || !IsLive(all[0])) {
        const CategoryInfo root = MakeCategory(0, "Root", -1, MVDB_CATEGORY_SYSTEM);
        if (all.empty()) {
            all.push_back(root);
        } else {
            all[0] = root;
        }
        repairs->push_back("the Root was lost or deleted: a new Root takes position 0");
    } else if (all[0].parentId != -1) {
        repairs->push_back("the Root had the parent " + std::to_string(all[0].parentId) +
                           ": it now has none (-1)");
        all[0].parentId = -1;
    }
    const int32_t n = static_cast<int32_t>(all.size());
    for (int32_t id = 1; id < n; ++id) {
        CategoryInfo& category = all[static_cast<size_t>(id)];
        if (!IsLive(category)) continue;
        const int32_t parent = category.parentId;
        // A category that is its own parent is treated like one whose parent is gone.
        if (parent != id && IsLiveCategory(all, parent)) continue;
        category.parentId = 0;
        repairs->push_back("category " + std::to_string(id) + " hung below category " +
                           std::to_string(parent) + ", which is gone: it now hangs below the Root");
    }
    // Loops: every live category now has a live parent; walk up from each,
    // and cut a walk that comes back to itself below the Root.
    enum : uint8_t { kUnknown, kOnPath, kReachesRoot };
    // The state is indexed by parent ids; the loop above made every live category's parent a live,
    // in-range id, so the walk never leaves the vector.
    std::vector<uint8_t> state(all.size(), kUnknown);
    state[0] = kReachesRoot;
    std::vector<int32_t> path;
    for (int32_t start = 1; start < n; ++start) {
        if (!IsLive(all[static_cast<size_t>(start)])) continue;
        path.clear();
        int32_t at = start;
        // The walk stops at a category known to reach the Root, or at one on this same walk, which
        // means a loop. With 1 under 2 and 2 under 1, the path from 1 is [1, 2], the walk returns
        // to 1, and 1 is moved below the Root.
        while (state[static_cast<size_t>(at)] == kUnknown) {
            state[static_cast<size_t>(at)] = kOnPath;
            path.push_back(at);
            at = all[static_cast<size_t>(at)].parentId;
        }
        if (state[static_cast<size_t>(at)] == kOnPath) {
            repairs->push_back("category " + std::to_string(at) + " hung below category " +
                               std::to_string(all[static_cast<size_t>(at)].parentId) +
                               ", in a loop of parents: it now hangs below the Root");
            all[static_cast<size_t>(at)].parentId = 0;
        }
        // After any cut, everything on the path reaches the Root, so later walks stop at it.
        for (int32_t id : path) state[static_cast<size_t>(id)] = kReachesRoot;
    }
}

std::vector<DuplicateName> LeaveOutDuplicateNames(const platform::CodePage& codePage,
                                                  std::vector<ClientInfo>* clients) {
    std::vector<DuplicateName> left;
    std::vector<CaselessName> names;
    std::vector<int32_t> positions;
    for (size_t i = 0; i < clients->size(); ++i) {
        ClientInfo& client = (*clients)[i];
        if (client.clientFlags & MVDB_CLIENT_DELETED) continue;
        bool twice = false;
        // Names kept so far are checked one by one, so the first live client with a name is kept
        // and any later match is replaced.
        for (size_t k = 0; k < names.size() && !twice; ++k) {
            if (!names[k].Matches(client.clientName)) continue;
            left.push_back({static_cast<int32_t>(i), positions[k]});
            twice = true;
        }
        if (twice) {
            client = DeletedClient(static_cast<int32_t>(i));
            continue;
        }
        names.emplace_back(
            codePage, std::string(client.clientName, strnlen(client.clientName, sizeof client.clientName)));
        positions.push_back(static_cast<int32_t>(i));
    }
    return left;
}

}  // namespace mvdb::salvage
