// A restore interrupted at each of its file operations: the database the
// next open finds is the old one or the restored one, whole, never a mix.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "backup/database_copy.h"
#include "backup/restore.h"
#include "crash/database_state.h"
#include "format/info_area.h"
#include "support/records.h"
#include "support/substitute_files.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

namespace fs = std::filesystem;

// The file layer of a process that dies after `limit` changes to the
// folders (files made, removed, renamed, folders made): from then on none
// of them happens.
class DyingFiles : public test::ForwardingFiles {
public:
    explicit DyingFiles(int limit) : limit_(limit) {}
    bool died() const { return done_ > limit_; }

    std::unique_ptr<platform::File> CreateNewFile(const std::string& path) override {
        return Step() ? ForwardingFiles::CreateNewFile(path) : nullptr;
    }
    bool RemoveFile(const std::string& path) override { return Step() && ForwardingFiles::RemoveFile(path); }
    bool RenameFile(const std::string& from, const std::string& to) override {
        return Step() && ForwardingFiles::RenameFile(from, to);
    }
    bool MakeDirectory(const std::string& path) override {
        return Step() && ForwardingFiles::MakeDirectory(path);
    }

private:
    bool Step() { return ++done_ <= limit_; }
    int limit_;
    int done_ = 0;
};

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class RestoreSwapTest : public test::DatabaseTest {
protected:
    ReadSnapshot::Paths Live() const {
        ReadSnapshot::Paths paths;
        paths.files[0] = categoryFile();
        paths.files[1] = mediaFile();
        paths.files[2] = clientFile();
        paths.infoFolder = infoFolder();
        return paths;
    }
    static ReadSnapshot::Paths In(const fs::path& folder) {
        ReadSnapshot::Paths paths;
        paths.files[0] = (folder / "MVDBCAT.db").string();
        paths.files[1] = (folder / "MVDBMF.db").string();
        paths.files[2] = (folder / "MVDBCLT.db").string();
        paths.infoFolder = (folder / "Info").string();
        return paths;
    }
    // Opens the database (which finishes an interrupted restore) and
    // describes it; empty when it does not open.
    static std::string OpenAndDigest() {
        test::OpenDatabase db;
        if (!db.ok()) return std::string();
        return test::Digest(db.get());
    }
    // The live database's files and every file the restore left beside them.
    void RemoveLiveDatabase() {
        for (const auto& entry : fs::directory_iterator(folder_.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("MVDB", 0) == 0 || name.rfind("Info", 0) == 0) fs::remove_all(entry.path());
        }
    }
};

TEST_F(RestoreSwapTest, ACrashAtEachStepLeavesTheOldOrTheRestoredDatabaseWhole) {
    // The state to restore: a category, items with info pieces, a client.
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        CategoryInfo films = test::Category("Films", 0);
        const int32_t category = AddCategoryInfo(db.get(), &films);
        ASSERT_GT(category, 0);
        for (int i = 0; i < 3; ++i) {
            MediaInfo item = test::Media("kept " + std::to_string(i), category);
            const int32_t index = AddMediaInfo(db.get(), &item);
            ASSERT_GE(index, 0);
            const std::string piece = test::Bytes(100 + i, static_cast<char>('a' + i));
            ASSERT_EQ(SetAddInfo(db.get(), index, 1, static_cast<int32_t>(piece.size()), 1, piece.data()), 0);
        }
        ClientInfo client{};
        std::snprintf(client.clientName, sizeof client.clientName, "%s", "lounge");
        ASSERT_GE(AddClientInfo(db.get(), &client), 0);
    }
    const std::string restored = OpenAndDigest();
    const fs::path backupFolder = folder_.path() / "backup";
    fs::create_directories(backupFolder);
    ASSERT_TRUE(backup::CopyDatabase(Live(), In(backupFolder)).ok);

    // The state in place when the restore runs: changed after the backup.
    int32_t laterIndex = -1;
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        ASSERT_EQ(DelMediaInfo(db.get(), GetMediaCount(db.get()) - 1), 0);
        MediaInfo item = test::Media("added later");
        const int32_t index = AddMediaInfo(db.get(), &item);
        ASSERT_GE(index, 0);
        laterIndex = index;
        const std::string piece = test::Bytes(300, 'z');
        ASSERT_EQ(SetAddInfo(db.get(), index, 2, static_cast<int32_t>(piece.size()), 2, piece.data()), 0);
    }
    const std::string old = OpenAndDigest();
    ASSERT_NE(old, restored);
    const fs::path oldFolder = folder_.path() / "old";
    fs::create_directories(oldFolder);
    ASSERT_TRUE(backup::CopyDatabase(Live(), In(oldFolder)).ok);

    int oldSeen = 0;
    int restoredSeen = 0;
    bool finished = false;
    for (int limit = 0; !finished && limit < 200; ++limit) {
        SCOPED_TRACE("the restore dies after " + std::to_string(limit) + " file operations");
        RemoveLiveDatabase();
        ASSERT_TRUE(backup::CopyDatabase(In(oldFolder), Live()).ok);
        DyingFiles dying(limit);
        backup::RestoreResult result;
        {
            test::ScopedFiles scope(dying);
            result = backup::RestoreDatabase(In(backupFolder), Live(), "20260101-000000");
        }
        finished = !dying.died();
        if (finished) {
            EXPECT_EQ(result.outcome, backup::RestoreResult::Outcome::kRestored) << result.error;
        }
        const std::string now = OpenAndDigest();
        if (now == old) {
            ++oldSeen;
        } else {
            ASSERT_EQ(now, restored) << "neither the old nor the restored database";
            ++restoredSeen;
        }
        EXPECT_FALSE(fs::exists(folder_.path() / backup::kRestoreIntentName));
        EXPECT_EQ(test::CheckFindings({categoryFile(), mediaFile(), clientFile()}, infoFolder()), "");
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(restoredSeen, 0);
    // The files a whole restore replaced are kept beside, as they were.
    const ReadSnapshot::Paths before = In(oldFolder);
    const ReadSnapshot::Paths live = Live();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(FileText(backup::KeptName(live.files[i], "20260101-000000")), FileText(before.files[i]));
    }
    const fs::path keptInfo = backup::KeptName(infoFolder(), "20260101-000000");
    EXPECT_EQ(FileText((keptInfo / format::InfoFileName(laterIndex, 2)).string()), test::Bytes(300, 'z'));
}

}  // namespace
}  // namespace mvdb
