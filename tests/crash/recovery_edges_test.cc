// Recovery at its edges, where users have lost changes: a journal that
// cannot be opened, another user's leftover journal, a category file cut
// short, a piece that cannot be opened once, a read beside a change, a
// change without a journal, a search over a block that cannot be read.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "crash/database_state.h"
#include "crash/failing_files.h"
#include "format/container.h"
#include "mvdb.h"
#include "storage/transaction.h"
#include "support/child_process.h"
#include "support/records.h"
#include "support/substitute_files.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

namespace fs = std::filesystem;

std::string Title(MVDB_HANDLE h, int32_t index) {
    MediaInfo info{};
    if (GetMediaInfo(h, index, &info) != 0) return "<unreadable>";
    return info.title;
}

// A layer on which the journal cannot be opened although it is there: too
// many open files, a journal another user's run left behind, a passing error.
class JournalRefused : public test::ForwardingFiles {
public:
    std::unique_ptr<platform::File> OpenExclusive(const std::string& path) override {
        if (path.find("MVDB.journal") != std::string::npos) return nullptr;
        return ForwardingFiles::OpenExclusive(path);
    }
};

class RecoveryEdgesTest : public test::DatabaseTest {
protected:
    std::string journal() const { return folder_ / "MVDB.journal"; }

    // A killed process leaves one acknowledged add ("crashed", item 21) in
    // the journal; the main files already hold it too.
    void LeaveJournalOfKilledProcess(bool asNobody = false) {
        const std::string report = test::InChildProcess(
            [] {
                MVDB_HANDLE h = OpenMVDB();
                if (h == MVDB_INVALID_HANDLE) return std::string("the open failed");
                MediaInfo item = test::Media("crashed");
                const int32_t rc = AddMediaInfo(h, &item);
                return rc == 21 ? std::string() : "AddMediaInfo answered " + std::to_string(rc);
            },
            asNobody ? test::ChildUser::kNobody : test::ChildUser::kSame);
        ASSERT_EQ(report, "");
        ASSERT_TRUE(fs::exists(journal()));
    }
};

// A journal that is there but cannot be opened this time is passed over:
// the open goes on without it, writes straight into the files and
// acknowledges changes; the next open replays the old frame over them, and
// the acknowledged item is gone (the count goes back to the frame's).
TEST_F(RecoveryEdgesTest, AChangeAcknowledgedBesideAJournalThatCouldNotBeOpenedSurvivesTheNextOpen) {
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo item = test::Media("kept");
        ASSERT_EQ(AddMediaInfo(db.get(), &item), 20);
    }
    LeaveJournalOfKilledProcess();

    int32_t acknowledged = -1;
    {
        JournalRefused files;
        test::ScopedFiles scope(files);
        MVDB_HANDLE h = OpenMVDB();
        if (h != MVDB_INVALID_HANDLE) {
            MediaInfo item = test::Media("after");
            acknowledged = AddMediaInfo(h, &item);
            CloseMVDB(h);
        }
    }
    if (acknowledged < 0) return;  // refused: nothing was promised
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(GetMediaCount(db.get()), 23) << "the add acknowledged as item " << acknowledged << " is gone";
    EXPECT_EQ(Title(db.get(), acknowledged), "after");
}

// The same as another user meets it: the administrator's run (root) was
// killed and left its journal, which the service account may not open for
// writing. The service opens the database all the same, acknowledges an add,
// and the administrator's next run replays the old frame over it.
TEST_F(RecoveryEdgesTest, AnotherUsersLeftoverJournalDoesNotSwallowTheServicesChanges) {
    if (!test::CanActAsNobody()) GTEST_SKIP() << "needs root, and a user to become, to act as another user";
    const std::string locks = folder_ / "user-locks";
    fs::create_directory(locks);
    ::chmod(locks.c_str(), 01777);
    ::setenv("MVDB_LOCK_DIR", locks.c_str(), 1);
    ::chmod(folder_.path().c_str(), 0777);
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo item = test::Media("kept");
        ASSERT_EQ(AddMediaInfo(db.get(), &item), 20);
    }
    // The database belongs to the service account.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    for (const std::string& path : {categoryFile(), mediaFile(), clientFile(), infoFolder()})
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
    LeaveJournalOfKilledProcess();  // the administrator's run, as root

    const std::string report = test::InChildProcess(
        [] {
            MVDB_HANDLE h = OpenMVDB();
            if (h == MVDB_INVALID_HANDLE) return std::string("refused");
            MediaInfo item = test::Media("service's");
            const int32_t rc = AddMediaInfo(h, &item);
            CloseMVDB(h);
            return std::to_string(rc);
        },
        test::ChildUser::kNobody);
    if (report == "refused" || report.rfind("-", 0) == 0) return;  // nothing was promised
    ASSERT_EQ(report, "22");
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(GetMediaCount(db.get()), 23) << "the service's acknowledged item is gone";
    EXPECT_EQ(Title(db.get(), 22), "service's");
    ::chmod(folder_.path().c_str(), 0755);
}

// A category file cut short (a restore from a copy that ran out of room) is
// read as far as it goes: the categories past the cut are gone, but the
// items filed in them keep their ids, and the next category added takes the
// id of the lost one. The user's films then show under a category they
// never put them in, as a damaged magic did before.
TEST_F(RecoveryEdgesTest, ItemsOfCategoriesCutFromTheirFileAreNotHandedToTheNextNewCategory) {
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        CategoryInfo films = test::Category("films", 0);
        CategoryInfo music = test::Category("music", 0);
        ASSERT_EQ(AddCategoryInfo(db.get(), &films), 2);
        ASSERT_EQ(AddCategoryInfo(db.get(), &music), 3);
        MediaInfo song = test::Media("song", 3);
        ASSERT_EQ(AddMediaInfo(db.get(), &song), 20);
    }
    fs::resize_file(categoryFile(), fs::file_size(categoryFile()) - format::kCategoryFormat.fileRecordSize);

    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    CategoryInfo fresh = test::Category("cartoons for the children", 0);
    const int32_t id = AddCategoryInfo(db.get(), &fresh);
    ASSERT_GE(id, 2);
    MediaInfo song{};
    ASSERT_EQ(GetMediaInfo(db.get(), 20, &song), 0);
    EXPECT_NE(song.categoryId, id) << "the song of the lost category \"music\" is now filed under \""
                                   << fresh.categoryName << "\"";
}

// The piece's file cannot be opened for a moment (too many open files, the
// info folder's disk waking up): GetAddInfo answers -3 and forgets the piece
// in memory, and the next change of the item writes the record without it.
// The file is still there; the item has lost its picture for good.
class PieceUnreadableForAMoment : public test::ForwardingFiles {
public:
    std::unique_ptr<platform::File> OpenExistingForRead(const std::string& path) override {
        if (failing && path.size() >= 12 && path.compare(path.size() - 12, 12, "MVDB20-0.dat") == 0)
            return nullptr;
        return ForwardingFiles::OpenExistingForRead(path);
    }
    bool failing = true;
};

TEST_F(RecoveryEdgesTest, APieceThatCouldNotBeOpenedOnceIsNotForgottenForGood) {
    const std::string picture(1000, 'p');
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo item = test::Media("film");
        ASSERT_EQ(AddMediaInfo(db.get(), &item), 20);
        ASSERT_EQ(SetAddInfo(db.get(), 20, 0, 1000, 0, picture.data()), 0);
        PieceUnreadableForAMoment files;
        {
            test::ScopedFiles scope(files);
            std::string buffer(1001, '\0');
            GetAddInfo(db.get(), 20, 0, buffer.data());  // the moment passes
        }
        // Another piece of the same item: the record is written again.
        ASSERT_EQ(SetAddInfo(db.get(), 20, 1, 3, 1, "txt"), 0);
    }
    ASSERT_TRUE(fs::exists(infoPath("MVDB20-0.dat")));
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    int32_t size = -1;
    int32_t type = -1;
    EXPECT_EQ(GetAddInfoType(db.get(), 20, 0, &size, &type), 0);
    EXPECT_EQ(size, 1000) << "the picture's file is still there, its record forgot it";
}

// A read in another thread at the moment a SetAddInfo is between its body
// and its commit: the record already names the new piece, its file is still
// under the temporary name, so GetAddInfo finds no file and forgets the
// piece in memory; the commit then writes the record as it is by then. The
// writer was told 0, the piece's file is in the folder, and the item has no
// piece, in memory and after reopening.
MVDB_HANDLE g_reader = MVDB_INVALID_HANDLE;
std::atomic<int32_t> g_readerResult{1};
std::atomic<bool> g_readerRead{false};
std::thread g_readerThread;

// Starts the read on another thread and lets the commit go on once the
// read itself is done (whatever the reader does after it may wait for the
// change to end).
bool ReadPieceFromAnotherThread() {
    if (g_reader == MVDB_INVALID_HANDLE) return true;
    const MVDB_HANDLE h = g_reader;
    g_reader = MVDB_INVALID_HANDLE;
    g_readerThread = std::thread([h] {
        std::string buffer(1001, '\0');
        g_readerResult = GetAddInfo(h, 20, 0, buffer.data());
    });
    // The read finds no file at once; give it the time to reach that point.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

TEST_F(RecoveryEdgesTest, AReadBesideSetAddInfoDoesNotUndoTheAcknowledgedPiece) {
    const std::string picture(1000, 'p');
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo item = test::Media("film");
        ASSERT_EQ(AddMediaInfo(db.get(), &item), 20);
        g_reader = db.get();
        Transaction::SetBeforeCommitForTesting(&ReadPieceFromAnotherThread);
        const int32_t rc = SetAddInfo(db.get(), 20, 0, 1000, 0, picture.data());
        Transaction::SetBeforeCommitForTesting(nullptr);
        if (g_readerThread.joinable()) g_readerThread.join();
        ASSERT_EQ(rc, 0);
        EXPECT_NE(g_readerResult, 1) << "the reader did not run";
        int32_t size = -1;
        EXPECT_EQ(GetAddInfoType(db.get(), 20, 0, &size, nullptr), 0);
        EXPECT_EQ(size, 1000) << "in memory, the acknowledged piece is gone";
    }
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    int32_t size = -1;
    EXPECT_EQ(GetAddInfoType(db.get(), 20, 0, &size, nullptr), 0);
    EXPECT_EQ(size, 1000) << "after reopening, the acknowledged piece is gone (its file is "
                          << (fs::exists(infoPath("MVDB20-0.dat")) ? "still there" : "gone") << ")";
}

// Where the journal cannot be made (the folder is the administrator's, the
// files are the service's), changes go straight to the files. A SetAddInfo
// whose rename then fails answers MVDB_ERR_WRITE and keeps the former piece
// in memory, as its contract says; but the record naming the new size was
// already written and flushed, so after reopening the former piece answers
// -15 and its bytes are unreadable. Nothing the caller was told holds.
class NoJournalAndFailingRenames : public test::FailingFiles {
public:
    NoJournalAndFailingRenames()
        : FailingFiles(test::FailurePlan{test::OpKind::kRename, 0, true, false, ""}) {}
    std::unique_ptr<platform::File> OpenExclusive(const std::string& path) override {
        if (path.find("MVDB.journal") != std::string::npos) return nullptr;
        return FailingFiles::OpenExclusive(path);
    }
};

TEST_F(RecoveryEdgesTest, AFailedSetAddInfoWithoutAJournalKeepsTheFormerPiece) {
    const std::string former(1000, 'a');
    const std::string newer(3000, 'b');
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo item = test::Media("film");
        ASSERT_EQ(AddMediaInfo(db.get(), &item), 20);
        ASSERT_EQ(SetAddInfo(db.get(), 20, 0, 1000, 0, former.data()), 0);
    }
    {
        NoJournalAndFailingRenames files;
        files.Arm(false);
        test::ScopedFiles scope(files);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        files.Arm(true);
        EXPECT_EQ(SetAddInfo(db.get(), 20, 0, 3000, 0, newer.data()), MVDB_ERR_WRITE);
        files.Arm(false);
        int32_t size = -1;
        EXPECT_EQ(GetAddInfoType(db.get(), 20, 0, &size, nullptr), 0);
        EXPECT_EQ(size, 1000);
    }
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    int32_t size = -1;
    std::string buffer(3001, '\0');
    EXPECT_EQ(GetAddInfoType(db.get(), 20, 0, &size, nullptr), 0);
    EXPECT_EQ(size, 1000) << "the failed call's size was written";
    EXPECT_EQ(GetAddInfo(db.get(), 20, 0, buffer.data()), 0) << "the former piece can no longer be read";
}

// A block of the media file that cannot be read for a while: GetMediaInfo
// on its items answers an error, but a search answers "nothing matches", as
// if the film were not in the catalogue at all. A server that trusts the
// answer tells its user the film is gone.
TEST_F(RecoveryEdgesTest, ASearchOverABlockThatCannotBeReadDoesNotAnswerNothingMatches) {
    {
        test::UnflushedFiles fast;
        test::ScopedFiles scope(fast);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        for (int i = 0; i < 1100; ++i) {
            MediaInfo item = test::Media("film " + std::to_string(i));
            ASSERT_GE(AddMediaInfo(db.get(), &item), 0);
        }
    }
    test::FailingFiles files(test::FailurePlan{test::OpKind::kRead, 0, true, false, "MVDBMF"});
    files.Arm(false);
    test::ScopedFiles scope(files);
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    ASSERT_EQ(GetMediaCount(db.get()), 1120);
    MediaInfo first{};
    ASSERT_EQ(GetMediaInfo(db.get(), 20, &first), 0);  // the first block is in memory
    files.Arm(true);
    MediaInfo late{};
    EXPECT_NE(GetMediaInfo(db.get(), 1100, &late), 0);  // held: the read is an error
    EXPECT_NE(SearchMedia(db.get(), "file://film 1080", nullptr), MVDB_ERR_NOT_FOUND)
        << "the film is in the catalogue; its block could not be read";
    files.Arm(false);
    EXPECT_EQ(SearchMedia(db.get(), "file://film 1080", nullptr), 1100);
}

}  // namespace
}  // namespace mvdb
