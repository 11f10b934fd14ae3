// The bulk import below the exports: a whole batch as one change that keeps
// every rule of the single changes (category access, names, indexes), is
// refused whole when one record is wrong, and leaves memory and files as
// they were when its commit fails.
#include "catalogue/bulk_import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frame/database_handle.h"
#include "storage/transaction.h"
#include "support/substitute_files.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

// Builds a media record whose location "/media/<title>.ts" and key "key-<title>" both come from
// the title, so a test can find an item by either one. Example: Item("film7") has location
// "/media/film7.ts" and key "key-film7". Each snprintf truncates to its array.
MediaInfo Item(const std::string& title, int32_t category = 0) {
    MediaInfo info{};
    std::snprintf(info.title, sizeof info.title, "%s", title.c_str());
    std::snprintf(info.location, sizeof info.location, "/media/%s.ts", title.c_str());
    std::snprintf(info.keyName, sizeof info.keyName, "key-%s", title.c_str());
    info.categoryId = category;
    return info;
}

ClientInfo ImportedClient(const std::string& name) {
    ClientInfo record{};
    std::snprintf(record.clientName, sizeof record.clientName, "%s", name.c_str());
    return record;
}

// Reads the whole file as raw bytes, so a test can compare it before and after a refused import.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A journal whose flushes fail while `failSyncs` is set.
class FailingJournalFiles : public test::ForwardingFiles {
public:
    class File : public test::ForwardingFile {
    public:
        File(std::unique_ptr<platform::File> inner, const std::atomic<bool>& fail)
            : ForwardingFile(std::move(inner)), fail_(fail) {}
        // While the flag is set, Sync reports failure without reaching the inner file, so the
        // journal's flush fails and the commit with it.
        bool Sync() override { return !fail_ && ForwardingFile::Sync(); }

    private:
        // Refers to the owning FailingJournalFiles' flag, so a wrapped file must not outlive that
        // object.
        const std::atomic<bool>& fail_;
    };
    std::unique_ptr<platform::File> OpenExclusive(const std::string& path) override {
        std::unique_ptr<platform::File> inner = ForwardingFiles::OpenExclusive(path);
        if (!inner) return nullptr;
        return std::make_unique<File>(std::move(inner), failSyncs);
    }
    // Each wrapped file reads this on every Sync, so setting it also reaches files that are
    // already open.
    std::atomic<bool> failSyncs{false};
};

class BulkImportTest : public test::DatabaseTest {
protected:
    void SetUp() override { UseFolder(); }

    // Runs the import as the tool's bulk path does: one change around it.
    static int32_t Import(MVDB_HANDLE h, const ImportBatch& batch, ImportMode mode,
                          ImportRefusal* refusal = nullptr) {
        // The whole import runs inside one Change, so the batch commits or fails as one. The
        // import's status becomes the result, and a failed commit turns it into a write error, as
        // the last test expects.
        return FromHandle(h)->Change(
            [&](DatabaseHandle& db) { return db.catalogue().Import(batch, mode, refusal, db.journal()); },
            true);
    }
};

TEST_F(BulkImportTest, AppendedItemsFollowTheLastAndAreFoundAndKept) {
    int32_t before = 0;
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        before = GetMediaCount(db.get());
        // A deleted slot is not reused by an import: the file's order stays.
        MediaInfo doomed = Item("doomed");
        // The deleted slot still counts, so after ++before, `before` is the index where the
        // import's first item lands.
        const int32_t slot = AddMediaInfo(db.get(), &doomed);
        ASSERT_EQ(DelMediaInfo(db.get(), slot), 0);
        ++before;
        ImportBatch batch;
        // Enough to fill several of the import's writes: items past the
        // array's last block stay in the file until they are read.
        for (int i = 0; i < 5000; ++i) batch.media.push_back(Item("film" + std::to_string(i)));
        MediaInfo gone = Item("gone");
        gone.mediaFlags = MVDB_MEDIA_DELETED;
        // Without this skip the count would grow by 5001. Instead it grows by 5000, and "gone" is
        // not found.
        batch.media.push_back(gone);  // deleted lines are skipped when appending
        batch.clients = {ImportedClient("tv-box"), ImportedClient("radio")};
        ASSERT_EQ(Import(db.get(), batch, ImportMode::kAppend), 0);
        EXPECT_EQ(GetMediaCount(db.get()), before + 5000);
        EXPECT_EQ(SearchMedia(db.get(), "/media/film4999.ts", nullptr), before + 4999);
        MediaInfo info{};
        ASSERT_EQ(GetMediaInfo(db.get(), before + 4321, &info), 0);
        EXPECT_STREQ(info.title, "film4321");
        // Key search ignores case: "KEY-FILM7" finds the item keyed "key-film7" at before + 7.
        EXPECT_EQ(SearchMedia(db.get(), nullptr, "KEY-FILM7"), before + 7);
        EXPECT_EQ(SearchMedia(db.get(), "/media/gone.ts", nullptr), MVDB_ERR_NOT_FOUND);
        ClientInfo client{};
        EXPECT_EQ(GetClientInfoByName(db.get(), "RADIO", &client), 0);
        // Imported clients are numbered in batch order, so "radio", the second, has index 1. The
        // lookup by name ignores case.
        EXPECT_EQ(client.recordIndex, 1);
    }
    // Durable: a fresh open reads the same.
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(GetMediaCount(db.get()), before + 5000);
    MediaInfo info{};
    ASSERT_EQ(GetMediaInfo(db.get(), before + 250, &info), 0);
    EXPECT_STREQ(info.title, "film250");
    // Fields that Item left empty (index, size, host, time) are filled in by the append, and a
    // reopen reads them back.
    EXPECT_EQ(info.recordIndex, before + 250);
    EXPECT_EQ(info.recordSize, sizeof(MediaInfo));
    EXPECT_STREQ(info.hostName, "mediaserver");
    EXPECT_GT(info.updateTime, 0);
}

TEST_F(BulkImportTest, AnyRefusedRecordLeavesTheCatalogueAsItWas) {
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    ClientInfo existing = ImportedClient("tv-box");
    ASSERT_GE(AddClientInfo(db.get(), &existing), 0);
    CategoryInfo wrongName{};
    wrongName.categoryId = 0;
    std::snprintf(wrongName.categoryName, sizeof wrongName.categoryName, "Not the Root");
    // `item` is the index of the refused record within its own list (media, clients or
    // categories).
    struct Case {
        const char* what;
        ImportBatch batch;
        ImportRefusal::Kind kind;
        size_t item;
    };
    ImportBatch good;
    for (int i = 0; i < 10; ++i) good.media.push_back(Item("ok" + std::to_string(i)));
    // Each case puts the ten good items before or around a flaw. If any item were applied anyway,
    // the search for ok0 below would find it.
    const std::vector<Case> cases = {
        {"missing category",
         [&] {
             ImportBatch b = good;
             // Category 99 does not exist, so the refusal points at the eleventh media item, index
             // 10.
             b.media.push_back(Item("x", 99));
             return b;
         }(),
         ImportRefusal::Kind::kMedia, 10},
        {"category forbids additions",
         [&] {
             ImportBatch b = good;
             // Placed at index 3, in category 1, which forbids additions.
             b.media.insert(b.media.begin() + 3, Item("y", 1));
             return b;
         }(),
         ImportRefusal::Kind::kMedia, 3},
        {"existing live client",
         [&] {
             ImportBatch b = good;
             // "TV-BOX" matches the existing "tv-box" ignoring case, so the refusal is the second
             // client.
             b.clients = {ImportedClient("new"), ImportedClient("TV-BOX")};
             return b;
         }(),
         ImportRefusal::Kind::kClient, 1},
        {"two of one name",
         [&] {
             ImportBatch b = good;
             // "A" clashes with "a" earlier in the same batch, so the third client, index 2, is
             // refused.
             b.clients = {ImportedClient("a"), ImportedClient("b"), ImportedClient("A")};
             return b;
         }(),
         ImportRefusal::Kind::kClient, 2},
        {"client with the user prefix",
         [&] {
             ImportBatch b = good;
             b.clients = {ImportedClient("GLOBAL\\x")};
             return b;
         }(),
         ImportRefusal::Kind::kClient, 0},
        {"unknown category named",
         [&] {
             ImportBatch b = good;
             // The category with id 0 is named other than the root, so the refusal is the first
             // category.
             b.categories = {wrongName};
             return b;
         }(),
         ImportRefusal::Kind::kCategory, 0},
    };
    const int32_t media = GetMediaCount(db.get());
    const int32_t clients = GetClientCount(db.get());
    const std::string mediaBytes = FileBytes(mediaFile());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImportRefusal refusal;
        EXPECT_EQ(Import(db.get(), c.batch, ImportMode::kAppend, &refusal), MVDB_ERR_INVALID);
        EXPECT_EQ(refusal.kind, c.kind);
        EXPECT_EQ(refusal.item, c.item);
        EXPECT_FALSE(refusal.reason.empty());
        EXPECT_EQ(GetMediaCount(db.get()), media);
        EXPECT_EQ(GetClientCount(db.get()), clients);
        EXPECT_EQ(SearchMedia(db.get(), "/media/ok0.ts", nullptr), MVDB_ERR_NOT_FOUND);
    }
    // Every byte the count covers is as it was; a refused import may leave
    // items it streamed past the count, where nothing reads them.
    EXPECT_EQ(FileBytes(mediaFile()).substr(0, mediaBytes.size()), mediaBytes);
}

TEST_F(BulkImportTest, ReplacingRestoresPositionsAndRefusesABatchWithoutRoot) {
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    ImportBatch batch;
    // Starts from the current catalogue, so the replace keeps its categories, at least two of
    // them.
    FromHandle(db.get())->catalogue().Export(&batch);
    ASSERT_GE(batch.categories.size(), 2u);
    // Keep the categories; replace the media by three items, the middle one deleted.
    batch.media = {Item("a"), Item("b"), Item("c")};
    for (MediaInfo& m : batch.media) std::snprintf(m.hostName, sizeof m.hostName, "mediaserver");
    // In replace mode a deleted item keeps its slot. The count is 3, but slot 1 reads as out of
    // range.
    batch.media[1].mediaFlags = MVDB_MEDIA_DELETED;
    batch.media[2].updateTime = 1234;
    batch.clients = {ImportedClient("only")};
    ASSERT_EQ(Import(db.get(), batch, ImportMode::kReplace), 0);
    EXPECT_EQ(GetMediaCount(db.get()), 3);
    MediaInfo info{};
    EXPECT_EQ(GetMediaInfo(db.get(), 1, &info), MVDB_ERR_OUT_OF_RANGE);
    ASSERT_EQ(GetMediaInfo(db.get(), 2, &info), 0);
    EXPECT_EQ(info.updateTime, 1234);  // a restore keeps what it is given
    EXPECT_EQ(SearchMedia(db.get(), "/media/c.ts", nullptr), 2);
    // The next add takes the deleted slot, as after any deletion.
    MediaInfo added = Item("d");
    // The add reuses deleted slot 1 instead of growing the array to 4.
    EXPECT_EQ(AddMediaInfo(db.get(), &added), 1);
    EXPECT_EQ(GetClientCount(db.get()), 1);

    ImportBatch noRoot = batch;
    // A replace whose root category is deleted is refused as a category.
    noRoot.categories[0].categoryStatus = MVDB_CATEGORY_DELETED;
    ImportRefusal refusal;
    EXPECT_EQ(Import(db.get(), noRoot, ImportMode::kReplace, &refusal), MVDB_ERR_INVALID);
    EXPECT_EQ(refusal.kind, ImportRefusal::Kind::kCategory);
    ImportBatch misplaced = batch;
    // The category at index 1, given id 5, is refused at item 1. `refusal` is reused from the call
    // above, so only its item is checked here.
    misplaced.categories[1].categoryId = 5;
    EXPECT_EQ(Import(db.get(), misplaced, ImportMode::kReplace, &refusal), MVDB_ERR_INVALID);
    EXPECT_EQ(refusal.item, 1u);
    // Both refused replaces left the three-item catalogue in place.
    EXPECT_EQ(GetMediaCount(db.get()), 3);
}

TEST_F(BulkImportTest, AnImportWhoseCommitFailsLeavesMemoryAndFilesAsTheyWere) {
    FailingJournalFiles files;
    test::ScopedFiles scope(files);
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    const int32_t media = GetMediaCount(db.get());
    ImportBatch batch;
    // Large enough that the import writes items to the media file before the commit that fails.
    for (int i = 0; i < 3000; ++i) batch.media.push_back(Item("f" + std::to_string(i)));
    batch.clients = {ImportedClient("box")};
    for (ImportMode mode : {ImportMode::kAppend, ImportMode::kReplace}) {
        if (mode == ImportMode::kReplace) FromHandle(db.get())->catalogue().Export(&batch);
        // The flag is set only around the import, so the reads that follow and the later add and
        // reopen sync normally.
        files.failSyncs = true;
        EXPECT_EQ(Import(db.get(), batch, mode), MVDB_ERR_WRITE);
        files.failSyncs = false;
        EXPECT_EQ(GetMediaCount(db.get()), media);
        // The fixture's database starts with no clients, so any applied client would show here.
        EXPECT_EQ(GetClientCount(db.get()), 0);
        EXPECT_EQ(SearchMedia(db.get(), "/media/f5.ts", nullptr), MVDB_ERR_NOT_FOUND);
        EXPECT_EQ(SearchMedia(db.get(), "/media/f2999.ts", nullptr), MVDB_ERR_NOT_FOUND);
        ClientInfo client{};
        EXPECT_NE(GetClientInfoByName(db.get(), "box", &client), 0);
    }
    // The next change finds the array as it was: an add lands at its end.
    MediaInfo after = Item("after");
    // The add lands at the old count. This shows that the in-memory array was restored and does
    // not point past the items the failed imports streamed.
    EXPECT_EQ(AddMediaInfo(db.get(), &after), media);
    db.Close();
    // Reopening after Close shows that the files hold only the one add, with no trace of either
    // failed import.
    test::OpenDatabase reopened;
    ASSERT_TRUE(reopened.ok());
    EXPECT_EQ(GetMediaCount(reopened.get()), media + 1);
    EXPECT_EQ(GetClientCount(reopened.get()), 0);
}

}  // namespace
}  // namespace mvdb
