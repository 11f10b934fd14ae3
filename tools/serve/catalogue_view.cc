/*
 * Keeps an in-memory CatalogueState of categories, items, clients and users, built by Reload from
 * a handle the reader opens. It rebuilds that state when the reader's stamp changes. The
 * constructor reads once under handleMutex_ and then starts the follower thread. Follow wakes each
 * look interval, waits out the least reading gap, compares stamps and reloads under handleMutex_.
 * state() hands out the published snapshot under stateMutex_, while Item, Pieces, PieceBytes,
 * Find, ChangedSince and Login use the open handle under handleMutex_, so they take turns with
 * each other and with a reload.
 */
#include "serve/catalogue_view.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "cli/record_json.h"
#include "format/info_area.h"
#include "format/user_record.h"

namespace mvdb::cli {

namespace {

// How often the files are looked at, and the least time between two
// readings while a writer keeps changing them: pages are at most about
// this old, and a busy writer costs one reading per interval.
constexpr auto kLookInterval = std::chrono::seconds(1);
// Measured from the end of the last reading, attempt or not. With looks every second and a
// two-second gap, a change made just after a reading appears at the look two seconds later.
constexpr auto kLeastReadingGap = std::chrono::seconds(2);

// Find and ChangedSince both use the media slot, and each runs its query and reads the results
// back within one hold of handleMutex_. The user slot is used only by Reload.
constexpr int32_t kMediaSlot = 0;
constexpr int32_t kUserSlot = 1;

// The most results a search or change query hands on; the pages show fewer.
constexpr size_t kMostResults = 5000;

// The largest piece served; a bigger one is listed but not sent.
constexpr int32_t kLargestPiece = 32 << 20;

// Orders live categories depth first from the Root, id 0, with each parent before its children and
// siblings in ascending id order. Example: 3 and 5 under 0, and 7 under 5, give children[0]=[3,5]
// and children[5]=[7]. The reversed pushes make the pops come out as 0, 3, 5, 7 with depths 0, 1,
// 1, 2. The item counts start at zero and are filled in by Reload.
std::vector<CategoryEntry> TreeOrder(const std::map<int32_t, CategoryInfo>& live, const TextCodec& codec) {
    std::map<int32_t, std::vector<int32_t>> children;
    for (const auto& [id, info] : live) {
        // The Root is never filed under its own parent, so it cannot list itself among its
        // children.
        if (id != 0) children[info.parentId].push_back(id);
    }
    std::vector<CategoryEntry> order;
    std::set<int32_t> visited;
    std::vector<std::pair<int32_t, int>> stack;
    auto entry = [&](const CategoryInfo& info, int depth) {
        return CategoryEntry{info.categoryId,
                             info.parentId,
                             depth,
                             codec.ToUtf8(FieldText(info.categoryName, sizeof info.categoryName)),
                             info.accessFlags,
                             0};
    };
    // With no live Root the stack stays empty, and every category is listed by the final loop at
    // depth 0 in id order.
    if (live.count(0)) stack.push_back({0, 0});
    while (!stack.empty()) {
        const auto [id, depth] = stack.back();
        stack.pop_back();
        // The visited set stops a category being listed twice and ends the walk if parents form a
        // cycle.
        if (!visited.insert(id).second) continue;
        order.push_back(entry(live.at(id), depth));
        const std::vector<int32_t>& below = children[id];
        for (auto child = below.rbegin(); child != below.rend(); ++child)
            stack.push_back({*child, depth + 1});
    }
    // Categories that no chain of parents joins to the Root are still shown.
    for (const auto& [id, info] : live) {
        // Categories whose parent is not live, and their descendants, are listed flat at depth 0
        // in id order, without their subtrees being walked.
        if (!visited.count(id)) order.push_back(entry(info, 0));
    }
    return order;
}

// Reads the first `found` results of the media slot. It skips positions that cannot be read and
// items marked deleted, and stops once kMostResults items have been kept, counting kept items, not
// positions looked at.
std::vector<MediaInfo> SlotItems(MVDB_HANDLE db, int32_t found) {
    std::vector<MediaInfo> items;
    for (int32_t position = 0; position < found && items.size() < kMostResults; ++position) {
        MediaInfo info{};
        if (GetChangedData(db, position, &info, kMediaSlot) != MVDB_OK) continue;
        if (!(info.mediaFlags & MVDB_MEDIA_DELETED)) items.push_back(info);
    }
    return items;
}

}  // namespace

// The first reading happens before the follower starts. If Reload throws, the exception leaves the
// constructor and no thread is ever started.
CatalogueView::CatalogueView(std::unique_ptr<CatalogueReader> reader, const TextCodec& codec)
    : reader_(std::move(reader)), codec_(codec) {
    {
        std::lock_guard lock(handleMutex_);
        Reload();
    }
    follower_ = std::thread([this] { Follow(); });
}

// stopping_ is set under stopMutex_ so Follow's wait predicate cannot miss it. If a reload is in
// progress, the join waits for it to end before the members go away.
CatalogueView::~CatalogueView() {
    {
        std::lock_guard lock(stopMutex_);
        stopping_ = true;
    }
    stopSignal_.notify_all();
    if (follower_.joinable()) follower_.join();
}

// Only the pointer copy happens under the lock, and the returned snapshot stays valid after later
// reloads publish new ones.
std::shared_ptr<const CatalogueState> CatalogueView::state() const {
    std::lock_guard lock(stateMutex_);
    return state_;
}

// stopMutex_ is held except while reloading, so the destructor can set stopping_ during a long
// reload, and the next wait sees it at once.
void CatalogueView::Follow() {
    auto lastReading = std::chrono::steady_clock::now();
    std::unique_lock stop(stopMutex_);
    while (!stopSignal_.wait_for(stop, kLookInterval, [this] { return stopping_; })) {
        // Too soon after the last reading: go back to waiting, even if the files have changed.
        if (std::chrono::steady_clock::now() - lastReading < kLeastReadingGap) continue;
        if (reader_->Stamp() == stamp_) continue;
        stop.unlock();
        // A failed reading clears stamp_, so the next look after the gap tries again even if the
        // files have not changed since.
        try {
            std::lock_guard lock(handleMutex_);
            Reload();
        } catch (const std::exception&) {
            // The files were caught half-written or went away for a moment:
            // the last reading stays until the next look succeeds.
            stamp_.clear();
        }
        // Set after failed readings too, so a retry also waits the least reading gap.
        lastReading = std::chrono::steady_clock::now();
        stop.lock();
    }
}

// The stamp is taken before the files are copied. A write during the copy therefore leaves stamp_
// older than the files, and the next look reads them again.
void CatalogueView::Reload() {
    const std::string stamp = reader_->Stamp();
    // Reopen closes the old handle, so handle_ is cleared first. If Reopen throws, handle_ stays
    // invalid, the handle-based calls answer empty, and state_ keeps the last reading.
    handle_ = MVDB_INVALID_HANDLE;
    const MVDB_HANDLE db = reader_->Reopen();
    handle_ = db;
    stamp_ = stamp;

    auto state = std::make_shared<CatalogueState>();
    std::map<int32_t, CategoryInfo> live;
    const int32_t categories = GetCategoryCount(db);
    for (int32_t position = 0; position < categories; ++position) {
        CategoryInfo info{};
        // Deleted categories and unreadable positions are dropped. A later position with the same
        // categoryId replaces an earlier one.
        if (GetCategoryInfo(db, position, &info) == MVDB_OK && !(info.categoryStatus & MVDB_CATEGORY_DELETED))
            live[info.categoryId] = info;
    }
    state->tree = TreeOrder(live, codec_);
    for (size_t i = 0; i < state->tree.size(); ++i) state->categoryPosition[state->tree[i].id] = i;

    const int32_t count = GetMediaCount(db);
    // max with zero keeps a negative count from turning into a huge size_t for reserve.
    state->items.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int32_t index = 0; index < count; ++index) {
        MediaInfo info{};
        if (GetMediaInfo(db, index, &info) != MVDB_OK || (info.mediaFlags & MVDB_MEDIA_DELETED)) continue;
        state->items.push_back({index, info.categoryId, info.updateTime,
                                codec_.ToUtf8(FieldText(info.title, sizeof info.title))});
    }
    // byTitle first gathers positions in index order. Items whose category is not in the tree
    // still get a byTitle entry, but add to no tree count.
    for (uint32_t i = 0; i < state->items.size(); ++i) {
        const ItemEntry& item = state->items[i];
        state->byTitle[item.categoryId].push_back(i);
        if (auto found = state->categoryPosition.find(item.categoryId);
            found != state->categoryPosition.end())
            ++state->tree[found->second].items;
    }
    // byTime is copied before the title sort, so both lists start from index order. stable_sort
    // keeps index order among equal keys. Example: positions 0 "B" t=5, 1 "A" t=9, 2 "B" t=9 give
    // byTitle [1,0,2] and byTime [1,2,0]. Titles compare as raw UTF-8 bytes.
    for (auto& [id, positions] : state->byTitle) {
        std::vector<uint32_t>& byTime = state->byTime[id];
        byTime = positions;
        const auto& items = state->items;
        std::stable_sort(positions.begin(), positions.end(),
                         [&](uint32_t a, uint32_t b) { return items[a].title < items[b].title; });
        std::stable_sort(byTime.begin(), byTime.end(),
                         [&](uint32_t a, uint32_t b) { return items[a].updateTime > items[b].updateTime; });
    }

    const int32_t clients = GetClientCount(db);
    for (int32_t index = 0; index < clients; ++index) {
        ClientInfo info{};
        // A client is skipped only when its flags equal the deleted value exactly, and client
        // records that IsUserRecord recognises as users are left out too.
        if (GetClientInfo(db, index, &info) != MVDB_OK || info.clientFlags == MVDB_CLIENT_DELETED ||
            format::IsUserRecord(info))
            continue;
        state->clients.push_back(
            {index, codec_.ToUtf8(FieldText(info.clientName, sizeof info.clientName)), info.loginTime});
    }
    // The users come from the user slot that CheckUser fills, and highestLevel is the largest
    // level among those read back.
    const int32_t users = CheckUser(db, kUserSlot);
    for (int32_t position = 0; position < users; ++position) {
        DBAccount account{};
        if (GetCheckedUser(db, position, &account, kUserSlot) != MVDB_OK) continue;
        state->users.push_back({account.recordIndex,
                                codec_.ToUtf8(FieldText(account.userName, sizeof account.userName)),
                                account.userLevel});
        state->highestLevel = std::max(state->highestLevel, account.userLevel);
    }
    // time_t is narrowed to int32_t, as the JSON readAt field carries it.
    state->readAt = static_cast<int32_t>(std::time(nullptr));

    // The whole state is built before this lock is taken, so stateMutex_ is held only for the
    // pointer swap.
    std::lock_guard lock(stateMutex_);
    state_ = std::move(state);
}

std::optional<MediaInfo> CatalogueView::Item(int32_t index) {
    std::lock_guard lock(handleMutex_);
    if (handle_ == MVDB_INVALID_HANDLE) return std::nullopt;
    MediaInfo info{};
    if (GetMediaInfo(handle_, index, &info) != MVDB_OK || (info.mediaFlags & MVDB_MEDIA_DELETED))
        return std::nullopt;
    // The index is stored in recordIndex before returning, which the API later reads back as the
    // item's index.
    info.recordIndex = index;
    return info;
}

std::vector<PieceEntry> CatalogueView::Pieces(int32_t index) {
    std::lock_guard lock(handleMutex_);
    std::vector<PieceEntry> pieces;
    if (handle_ == MVDB_INVALID_HANDLE) return pieces;
    // A negative answer means the item has no additional info, so nothing is copied or listed.
    // Otherwise PreparePieces brings the copy's piece files up to date before the types are read.
    if (CheckAddInfo(handle_, index) < 0) return pieces;
    reader_->PreparePieces(index);
    for (int32_t number = 0; number < format::kInfoPieces; ++number) {
        int32_t size = 0;
        int32_t type = 0;
        const int32_t result = GetAddInfoType(handle_, index, number, &size, &type);
        // Out of range ends the list. Not found with a positive size is listed as missing. Other
        // errors and empty pieces are left out.
        if (result == MVDB_ERR_OUT_OF_RANGE) break;
        if ((result == MVDB_OK || result == MVDB_ERR_NOT_FOUND) && size > 0)
            pieces.push_back({number, type, size, result != MVDB_OK});
    }
    return pieces;
}

std::optional<std::string> CatalogueView::PieceBytes(int32_t index, int32_t number) {
    std::lock_guard lock(handleMutex_);
    if (handle_ == MVDB_INVALID_HANDLE || CheckAddInfo(handle_, index) < 0) return std::nullopt;
    reader_->PreparePieces(index);
    int32_t size = 0;
    int32_t type = 0;
    if (GetAddInfoType(handle_, index, number, &size, &type) != MVDB_OK || size <= 0 || size > kLargestPiece)
        return std::nullopt;
    // The buffer has room for one byte more than size. After a successful read it is cut back to
    // exactly size bytes.
    std::string bytes(static_cast<size_t>(size) + 1, '\0');
    if (GetAddInfo(handle_, index, number, bytes.data()) != MVDB_OK) return std::nullopt;
    bytes.resize(static_cast<size_t>(size));
    return bytes;
}

std::vector<MediaInfo> CatalogueView::Find(std::vector<FindCriteria> criteria) {
    if (criteria.empty()) return {};
    // The nodes are linked through pointers into this vector's own storage. criteria is taken by
    // value and not resized afterwards, so the links stay valid for the FindMedia call.
    for (size_t i = 0; i + 1 < criteria.size(); ++i) criteria[i].next = &criteria[i + 1];
    criteria.back().next = nullptr;
    std::lock_guard lock(handleMutex_);
    if (handle_ == MVDB_INVALID_HANDLE) return {};
    // A negative answer from FindMedia is treated as no results.
    const int32_t found = FindMedia(handle_, 0, criteria.data(), kMediaSlot);
    return found < 0 ? std::vector<MediaInfo>{} : SlotItems(handle_, found);
}

std::vector<MediaInfo> CatalogueView::ChangedSince(int32_t since) {
    std::lock_guard lock(handleMutex_);
    if (handle_ == MVDB_INVALID_HANDLE) return {};
    // The change query uses the same media slot and the same read-back as Find, including the
    // kMostResults cap.
    const int32_t found = CheckChangedData(handle_, since, kMediaSlot);
    return found < 0 ? std::vector<MediaInfo>{} : SlotItems(handle_, found);
}

std::optional<int32_t> CatalogueView::Login(const std::string& name, const std::string& password) {
    std::lock_guard lock(handleMutex_);
    if (handle_ == MVDB_INVALID_HANDLE) return std::nullopt;
    const int32_t level = LoginUser(handle_, name.c_str(), password.c_str());
    // 1 is every failure's answer, so a level of 1 cannot log in.
    if (level == 1) return std::nullopt;
    return level;
}

}  // namespace mvdb::cli
