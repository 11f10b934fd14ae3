// Edges of shared flushes and of restores: a group whose flush fails never
// comes back after a crash, writers under randomly failing flushes find what
// each was told, and an open carries out only a restore's own renames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "backup/restore.h"
#include "crash/database_state.h"
#include "crash/recording_files.h"
#include "frame/database_handle.h"
#include "mvdb.h"
#include "storage/journal.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

// Holds the first flush until the test lets it go; its write then fails.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    test::RecordingFiles* fail = nullptr;
};
Gate g_gate;

void HoldFirstFlush(size_t) {
    std::unique_lock<std::mutex> guard(g_gate.lock);
    if (g_gate.held) return;
    g_gate.held = true;
    g_gate.changed.notify_all();
    g_gate.changed.wait(guard, [] { return g_gate.released; });
    if (g_gate.fail != nullptr) g_gate.fail->InjectFault(test::Fault::kIoError, 0);
}

class ReadsBeforeDurableTest : public test::DatabaseTest {
protected:
    ReadsBeforeDurableTest() { UseFolder(); }
    ~ReadsBeforeDurableTest() override {
        Journal::SetBeforeFlushForTesting(nullptr);
        std::lock_guard<std::mutex> guard(g_gate.lock);
        g_gate.held = false;
        g_gate.released = false;
        g_gate.fail = nullptr;
    }
};

// The intent file a restore leaves beside the media file is carried out by
// every open, whatever paths it names. A file named "MVDB.restore" in the
// data folder (a crafted one, or one copied in with a database from
// elsewhere) makes the next OpenMVDB rename files anywhere the process may:
// here a file outside the database is replaced by another.
class RestoreIntentTest : public test::DatabaseTest {
protected:
    RestoreIntentTest() { UseFolder(); }
};

TEST_F(RestoreIntentTest, AnOpenRenamesNothingOutsideTheDatabase) {
    test::TempFolder elsewhere;
    const std::string victim = elsewhere / "precious.txt";
    const std::string other = elsewhere / "other.txt";
    test::WriteFileBytes(victim, "precious");
    test::WriteFileBytes(other, "replacement");
    test::WriteFileBytes(folder_ / "MVDB.restore",
                         "mvdb restore 1\n" + other + "\n" + victim + "\n" + victim + ".gone\nend\n");
    { test::OpenDatabase db; }
    EXPECT_EQ(test::ReadFileBytes(victim), "precious") << "an open replaced a file outside the database";
    EXPECT_TRUE(std::filesystem::exists(other)) << "an open moved a file outside the database";
}

// A restore swaps the info folder as a whole. When the configured info
// folder is the folder that also holds the three files, that swap would
// move the folder aside with the files it has just put in place: such a
// restore is refused, with everything left as it was.
TEST_F(RestoreIntentTest, ARestoreIntoADataFolderThatIsAlsoTheInfoFolderIsRefused) {
    namespace fs = std::filesystem;
    const fs::path source = folder_.path() / "backup";
    const fs::path data = folder_.path() / "data";
    fs::create_directories(source / "Info");
    fs::create_directories(data);
    {
        test::OpenDatabase db;  // makes sound files in the test folder
        ASSERT_TRUE(db.ok());
    }
    ReadSnapshot::Paths from;
    ReadSnapshot::Paths to;
    for (size_t i = 0; i < 3; ++i) {
        const char* name = i == 0 ? "MVDBCAT.db" : i == 1 ? "MVDBMF.db" : "MVDBCLT.db";
        fs::copy_file(folder_.path() / name, source / name, fs::copy_options::overwrite_existing);
        fs::copy_file(folder_.path() / name, data / name, fs::copy_options::overwrite_existing);
        from.files[i] = (source / name).string();
        to.files[i] = (data / name).string();
    }
    from.infoFolder = (source / "Info").string();
    to.infoFolder = data.string();
    const std::string before = test::ReadFileBytes(to.files[1]);
    const backup::RestoreResult result = backup::RestoreDatabase(from, to, "20261211T000000Z");
    EXPECT_EQ(result.outcome, backup::RestoreResult::Outcome::kFailed);
    EXPECT_NE(result.error.find("info folder"), std::string::npos) << result.error;
    EXPECT_EQ(test::ReadFileBytes(to.files[1]), before);
    for (const std::string& file : to.files) EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_FALSE(fs::exists(data / "MVDB.restore"));
}

// Four writers add, replace and delete their own items while flushes fail at
// random and the journal starts afresh often. Whatever each was told must
// hold, in memory and after a reopen: an acknowledged change is there, a
// failed one is not, and the files check sound.
test::RecordingFiles* g_flaky = nullptr;
std::atomic<int> g_flushes{0};

void FailSomeFlushes(size_t) {
    thread_local std::mt19937 random(std::random_device{}());
    ++g_flushes;
    if (g_flaky != nullptr && random() % 5 == 0) g_flaky->InjectFault(test::Fault::kIoError, 0);
}

class FlakyFlushesTest : public test::DatabaseTest {
protected:
    FlakyFlushesTest() {
        Journal::SetSpaceForTesting(6 * 1024);
        UseFolder();
    }
    ~FlakyFlushesTest() override {
        Journal::SetBeforeFlushForTesting(nullptr);
        Journal::SetSpaceForTesting(0);
        g_flaky = nullptr;
    }
};

std::map<std::string, int> Titles(MVDB_HANDLE db) {
    std::map<std::string, int> titles;
    for (int32_t i = 0; i < GetMediaCount(db); ++i) {
        MediaInfo m{};
        if (GetMediaInfo(db, i, &m) == 0 && m.title[0] == 'w') ++titles[m.title];
    }
    return titles;
}

TEST_F(FlakyFlushesTest, EveryWriterFindsWhatItWasTold) {
    test::RecordingFiles recording;
    std::map<std::string, int> expected;
    std::mutex expectedLock;
    std::map<std::string, int> inMemory;
    {
        test::ScopedFiles scope(recording);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        g_flaky = &recording;
        Journal::SetBeforeFlushForTesting(&FailSomeFlushes);
        const auto writer = [&](int w) {
            std::mt19937 random(static_cast<unsigned>(w));
            std::map<int32_t, std::string> mine;  // index -> title, as acknowledged
            for (int k = 0; k < 120; ++k) {
                const int op = mine.empty() ? 0 : static_cast<int>(random() % 3);
                if (op == 0) {
                    MediaInfo m{};
                    std::snprintf(m.title, sizeof m.title, "w%d-%d", w, k);
                    std::snprintf(m.location, sizeof m.location, "file://w%d-%d", w, k);
                    m.mediaType = 0x100;
                    const int32_t index = AddMediaInfo(db.get(), &m);
                    if (index >= 0)
                        mine[index] = m.title;
                    else
                        EXPECT_EQ(index, MVDB_ERR_WRITE);
                    continue;
                }
                auto it = mine.begin();
                std::advance(it, static_cast<long>(random() % mine.size()));
                if (op == 1) {
                    const int32_t rc = DelMediaInfo(db.get(), it->first);
                    if (rc == 0)
                        mine.erase(it);
                    else
                        EXPECT_EQ(rc, MVDB_ERR_WRITE) << "delete of " << it->second;
                } else {
                    MediaInfo m{};
                    std::snprintf(m.title, sizeof m.title, "w%d-%d", w, k);
                    std::snprintf(m.location, sizeof m.location, "file://w%d-%d", w, k);
                    m.mediaType = 0x100;
                    const int32_t rc = ReplaceMediaInfo(db.get(), it->first, &m);
                    if (rc == 0)
                        it->second = m.title;
                    else
                        EXPECT_EQ(rc, MVDB_ERR_WRITE) << "replace of " << it->second;
                }
            }
            std::lock_guard<std::mutex> guard(expectedLock);
            for (const auto& [index, title] : mine) ++expected[title];
        };
        std::vector<std::thread> threads;
        for (int w = 0; w < 4; ++w) threads.emplace_back(writer, w);
        for (std::thread& t : threads) t.join();
        Journal::SetBeforeFlushForTesting(nullptr);
        g_flaky = nullptr;
        recording.ClearFault();
        inMemory = Titles(db.get());
        EXPECT_EQ(inMemory, expected) << "memory after the writers";
    }
    EXPECT_EQ(test::CheckFindings({categoryFile(), mediaFile(), clientFile()}, infoFolder()), "");
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(Titles(db.get()), expected) << "after a reopen";
    EXPECT_GT(g_flushes.load(), 50);
}

// A flush whose write reached the file but whose flush failed leaves its
// frames in the journal; only the first one's magic is spoilt. The next
// change is written at the same place under the next sequence number: when
// its frame is as long as the spoilt one, the failed group's second frame
// follows it with the sequence number after it and a sound checksum, and a
// crash before the next checkpoint replays it. Here that second frame (a
// replace that answered MVDB_ERR_WRITE) comes back and, writing the count
// it knew, takes away an add that was acknowledged after it.
std::atomic<bool> g_writeThenFail{false};

class WriteThenFailJournal : public test::ForwardingFiles {
public:
    // As a file system without direct writes (and Windows) makes an append
    // durable: the platform's write, then its flush, which fails once when
    // armed, as an fsync that reports EIO: the bytes are in the file all
    // the same.
    class File : public test::ForwardingFile {
    public:
        using ForwardingFile::ForwardingFile;
        bool Sync() override { return !g_writeThenFail.exchange(false) && ForwardingFile::Sync(); }
    };
    std::unique_ptr<platform::File> OpenAlways(const std::string& path) override {
        return Wrap(path, ForwardingFiles::OpenAlways(path));
    }
    std::unique_ptr<platform::File> OpenBuffered(const std::string& path) override {
        return Wrap(path, ForwardingFiles::OpenBuffered(path));
    }
    std::unique_ptr<platform::File> OpenExclusive(const std::string& path) override {
        return Wrap(path, ForwardingFiles::OpenExclusive(path));
    }

private:
    static std::unique_ptr<platform::File> Wrap(const std::string& path,
                                                std::unique_ptr<platform::File> inner) {
        if (!inner || path.find("MVDB.journal") == std::string::npos) return inner;
        return std::make_unique<File>(std::move(inner));
    }
};

// Holds flush 1 until released; flush 2 writes and then fails.
std::atomic<int> g_flushNumber{0};
void HoldFirstFailSecond(size_t) {
    const int flush = ++g_flushNumber;
    if (flush == 1) {
        HoldFirstFlush(0);
    } else if (flush == 2) {
        g_writeThenFail = true;
    }
}

int32_t Replace(MVDB_HANDLE db, int32_t index, const char* title) {
    MediaInfo m{};
    std::snprintf(m.title, sizeof m.title, "%s", title);
    std::snprintf(m.location, sizeof m.location, "file://%s", title);
    m.mediaType = 0x100;
    return ReplaceMediaInfo(db, index, &m);
}

bool AwaitWaitingChanges(MVDB_HANDLE db, size_t n) {
    for (int i = 0; i < 10000; ++i) {
        if (FromHandle(db)->journal()->WaitingForTesting() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_F(ReadsBeforeDurableTest, AFailedGroupsLaterFrameNeverComesBackAfterACrash) {
    namespace fs = std::filesystem;
    WriteThenFailJournal files;
    const fs::path saved = folder_.path() / "at-the-crash";
    std::string titleOf20;
    int32_t added = -1;
    {
        test::ScopedFiles scope(files);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo first{};
        std::snprintf(first.title, sizeof first.title, "first");
        std::snprintf(first.location, sizeof first.location, "file://first");
        first.mediaType = 0x100;
        ASSERT_EQ(AddMediaInfo(db.get(), &first), 20);
        g_flushNumber = 0;
        Journal::SetBeforeFlushForTesting(&HoldFirstFailSecond);
        std::atomic<int32_t> c{1}, a{1}, b{1};
        std::thread tc([&] { c = Replace(db.get(), 20, "held"); });
        {
            std::unique_lock<std::mutex> guard(g_gate.lock);
            ASSERT_TRUE(g_gate.changed.wait_for(guard, std::chrono::seconds(10), [] { return g_gate.held; }));
        }
        std::thread ta([&] { a = Replace(db.get(), 20, "failed-a"); });
        ASSERT_TRUE(AwaitWaitingChanges(db.get(), 2));
        std::thread tb([&] { b = Replace(db.get(), 20, "failed-b"); });
        ASSERT_TRUE(AwaitWaitingChanges(db.get(), 3));
        {
            std::lock_guard<std::mutex> guard(g_gate.lock);
            g_gate.released = true;
            g_gate.changed.notify_all();
        }
        tc.join();
        ta.join();
        tb.join();
        Journal::SetBeforeFlushForTesting(nullptr);
        ASSERT_EQ(c.load(), 0);
        ASSERT_EQ(a.load(), MVDB_ERR_WRITE);
        ASSERT_EQ(b.load(), MVDB_ERR_WRITE);
        // Acknowledged: an add whose frame is as long as the spoilt one.
        MediaInfo later{};
        std::snprintf(later.title, sizeof later.title, "acknowledged");
        std::snprintf(later.location, sizeof later.location, "file://acknowledged");
        later.mediaType = 0x100;
        added = AddMediaInfo(db.get(), &later);
        ASSERT_EQ(added, 21);
        MediaInfo m{};
        ASSERT_EQ(GetMediaInfo(db.get(), 20, &m), 0);
        titleOf20 = m.title;
        // The crash: the files as they are now, before any checkpoint.
        fs::create_directories(saved);
        for (const char* name : {"MVDBCAT.db", "MVDBMF.db", "MVDBCLT.db", "MVDB.journal"})
            fs::copy_file(folder_.path() / name, saved / name, fs::copy_options::overwrite_existing);
    }
    // Removed first: MinGW's copy_file refuses to overwrite, whatever it is told.
    for (const char* name : {"MVDBCAT.db", "MVDBMF.db", "MVDBCLT.db", "MVDB.journal"}) {
        fs::remove(folder_.path() / name);
        fs::copy_file(saved / name, folder_.path() / name);
    }
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    MediaInfo m{};
    EXPECT_EQ(GetMediaInfo(db.get(), 20, &m), 0);
    EXPECT_EQ(std::string(m.title), titleOf20) << "a replace that answered MVDB_ERR_WRITE came back";
    EXPECT_EQ(GetMediaCount(db.get()), 22) << "the acknowledged add is lost";
    EXPECT_EQ(GetMediaInfo(db.get(), added, &m), 0) << "the acknowledged add is lost";
}

}  // namespace
}  // namespace mvdb
