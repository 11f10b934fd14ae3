// What the pages show, kept in memory and renewed from the database a few
// seconds after it changes, so that no request reads every item. Requests
// that need the library itself (search, an item, its pieces, a login) take
// turns on the one open handle.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cli/text_codec.h"
#include "mvdb.h"
#include "serve/catalogue_reader.h"

namespace mvdb::cli {

struct CategoryEntry {
    int32_t id;
    int32_t parentId;
    int depth;
    std::string name;  // UTF-8
    uint32_t accessFlags;
    size_t items;  // live items filed in it
};

struct ItemEntry {
    int32_t index;
    int32_t categoryId;
    int32_t updateTime;
    std::string title;  // UTF-8
};

struct UserEntry {
    int32_t index;
    std::string name;  // UTF-8
    int32_t level;
};

struct ClientEntry {
    int32_t index;
    std::string name;  // UTF-8
    int32_t loginTime;
};

// One reading of the database; never changed once published.
struct CatalogueState {
    std::vector<CategoryEntry> tree;  // parents before children
    std::map<int32_t, size_t> categoryPosition;
    std::vector<ItemEntry> items;  // live items, in index order
    // Per category: positions in `items`, by title and by time (newest first).
    std::map<int32_t, std::vector<uint32_t>> byTitle;
    std::map<int32_t, std::vector<uint32_t>> byTime;
    std::vector<ClientEntry> clients;
    std::vector<UserEntry> users;
    int32_t highestLevel = 0;
    int32_t readAt = 0;  // seconds since 1970
};

struct PieceEntry {
    int32_t number;
    int32_t type;
    int32_t size;
    bool missing;
};

class CatalogueView {
public:
    // Reads the database once (throws ToolError when it cannot), then keeps
    // following it from a thread of its own.
    CatalogueView(std::unique_ptr<CatalogueReader> reader, const TextCodec& codec);
    ~CatalogueView();

    std::shared_ptr<const CatalogueState> state() const;
    const TextCodec& codec() const { return codec_; }

    // nullopt when the index names no live item.
    std::optional<MediaInfo> Item(int32_t index);
    std::vector<PieceEntry> Pieces(int32_t index);
    // nullopt when the piece is not there.
    std::optional<std::string> PieceBytes(int32_t index, int32_t number);
    // FindMedia with the nodes given (already linked by this call).
    std::vector<MediaInfo> Find(std::vector<FindCriteria> criteria);
    // As a client's change query: the items changed at or after `since`.
    std::vector<MediaInfo> ChangedSince(int32_t since);
    // LoginUser: the level, or nullopt when the name and password do not match.
    std::optional<int32_t> Login(const std::string& name, const std::string& password);

    CatalogueReader& reader() { return *reader_; }

private:
    void Reload();  // with handleMutex_ held
    void Follow();

    std::unique_ptr<CatalogueReader> reader_;
    const TextCodec& codec_;
    std::mutex handleMutex_;
    MVDB_HANDLE handle_ = MVDB_INVALID_HANDLE;
    std::string stamp_;
    mutable std::mutex stateMutex_;
    std::shared_ptr<const CatalogueState> state_;

    std::mutex stopMutex_;
    std::condition_variable stopSignal_;
    bool stopping_ = false;
    std::thread follower_;
};

}  // namespace mvdb::cli
