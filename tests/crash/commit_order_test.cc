// Changes from several threads commit one at a time: a change paused
// between its body and its commit holds every other change back (never a
// read), so no change is published by another's frame and no failed
// change's undo takes another's records with it. The pause is made, not
// hoped for: a test hook stops the first change at its commit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crash/database_state.h"
#include "crash/recording_files.h"
#include "frame/database_handle.h"
#include "storage/transaction.h"
#include "support/records.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

namespace fs = std::filesystem;

// The hook's state: the thread it stops, whether that thread is stopped,
// and how its commit ends once let go.
struct Pause {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id paused;
    bool arrived = false;
    bool released = false;
    bool commitSucceeds = true;
};
Pause g_pause;

bool PauseAtCommit() {
    std::unique_lock<std::mutex> guard(g_pause.lock);
    if (std::this_thread::get_id() != g_pause.paused) return true;
    g_pause.arrived = true;
    g_pause.changed.notify_all();
    g_pause.changed.wait(guard, [] { return g_pause.released; });
    return g_pause.commitSucceeds;
}

using Change = std::function<int32_t(MVDB_HANDLE)>;

// The fixture's item, after the default live channels.
constexpr int32_t kItem = 20;

// Every kind of change, on the fixture below: item kItem has a piece, "den"
// is client 0 and "bob" a user at index 1.
std::map<std::string, Change> Changes() {
    return {
        {"add item",
         [](MVDB_HANDLE db) {
             MediaInfo m = test::Media("new item");
             return AddMediaInfo(db, &m);
         }},
        {"replace item",
         [](MVDB_HANDLE db) {
             MediaInfo m = test::Media("replaced item");
             return ReplaceMediaInfo(db, kItem, &m);
         }},
        {"delete item", [](MVDB_HANDLE db) { return DelMediaInfo(db, kItem); }},
        {"set piece",
         [](MVDB_HANDLE db) {
             const std::string bytes(500, 'z');
             return SetAddInfo(db, kItem, 1, static_cast<int32_t>(bytes.size()), 1, bytes.data());
         }},
        {"delete piece", [](MVDB_HANDLE db) { return DelAddInfo(db, kItem, 0); }},
        {"add category",
         [](MVDB_HANDLE db) {
             CategoryInfo c = test::Category("new category", 0);
             return AddCategoryInfo(db, &c);
         }},
        {"add client",
         [](MVDB_HANDLE db) {
             ClientInfo c{};
             std::strcpy(c.clientName, "kitchen");
             return AddClientInfo(db, &c);
         }},
        {"replace client",
         [](MVDB_HANDLE db) {
             ClientInfo c{};
             std::strcpy(c.clientName, "study");
             return ReplaceClientInfo(db, 0, &c);
         }},
        {"delete client", [](MVDB_HANDLE db) { return DelClientInfo(db, 0); }},
        {"add user",
         [](MVDB_HANDLE db) {
             DBAccount a{};
             std::strcpy(a.userName, "carol");
             std::strcpy(a.password, "pw");
             a.passwordLength = 2;
             return AddUser(db, &a);
         }},
        {"modify user",
         [](MVDB_HANDLE db) {
             DBAccount a{};
             std::strcpy(a.userName, "bob");
             std::strcpy(a.password, "new");
             a.passwordLength = 3;
             a.userLevel = 5;
             return ModifyUser(db, 1, &a);
         }},
        {"delete user", [](MVDB_HANDLE db) { return DelUser(db, 1); }},
        {"set account",
         [](MVDB_HANDLE db) {
             DBAccount a{};
             std::strcpy(a.userName, "admin");
             std::strcpy(a.password, "secret");
             return SetDBAccount(db, &a);
         }},
    };
}

class CommitOrderTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        UseFolder();
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo m = test::Media("item");
        ASSERT_EQ(AddMediaInfo(db.get(), &m), kItem);
        const std::string piece(300, 'p');
        ASSERT_EQ(SetAddInfo(db.get(), kItem, 0, 300, 0, piece.data()), 0);
        ClientInfo c{};
        std::strcpy(c.clientName, "den");
        ASSERT_EQ(AddClientInfo(db.get(), &c), 0);
        DBAccount a{};
        std::strcpy(a.userName, "bob");
        std::strcpy(a.password, "pw");
        a.passwordLength = 2;
        ASSERT_EQ(AddUser(db.get(), &a), 1);
        initial_ = test::Digest(db.get());
        db.Close();
        SaveFiles(&fixture_);
    }
    void TearDown() override { Transaction::SetBeforeCommitForTesting(nullptr); }

    using Files = std::map<fs::path, std::string>;
    // Every file of the database (the lock folder's aside).
    void SaveFiles(Files* out) {
        out->clear();
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
            if (!entry.is_regular_file()) continue;
            const std::string name = entry.path().filename().string();
            if (name.rfind("MVDB", 0) != 0) continue;
            (*out)[entry.path()] = test::ReadFileBytes(entry.path().string());
        }
    }
    void RestoreFiles(const Files& files) {
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
            if (entry.is_regular_file() && entry.path().filename().string().rfind("MVDB", 0) == 0)
                fs::remove(entry.path());
        }
        for (const auto& [path, bytes] : files) test::WriteFileBytes(path.string(), bytes);
    }
    std::string ReopenedDigest() {
        test::OpenDatabase db;
        return db.ok() ? test::Digest(db.get()) : "does not open";
    }
    std::string Findings() {
        return test::CheckFindings({categoryFile(), mediaFile(), clientFile()}, infoFolder());
    }

    // The state the fixture reaches with `change` alone.
    std::string Alone(const Change& change) {
        RestoreFiles(fixture_);
        test::OpenDatabase db;
        EXPECT_GE(change(db.get()), 0);
        return test::Digest(db.get());
    }

    std::string initial_;
    Files fixture_;
};

// A change stopped at its commit; a second change on another thread waits
// for it whole, and a read does not. When the first commit fails, the
// second is untouched by its undo; a crash while the first is stopped shows
// neither. Both orders of every kind of change against an add and a piece.
TEST_F(CommitOrderTest, AChangeStoppedAtItsCommitHoldsBackEveryOtherAndItsUndoTakesNothingElse) {
    const std::map<std::string, Change> changes = Changes();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, change] : changes) {
        for (const char* other : {"add client", "set piece"}) {
            if (name == other) continue;
            pairs.emplace_back(name, other);
            pairs.emplace_back(other, name);
        }
    }
    test::UnflushedFiles quick;  // what a crash leaves is taken from the files as they are
    test::ScopedFiles scope(quick);
    Transaction::SetBeforeCommitForTesting(&PauseAtCommit);
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(first + " stopped, then " + second);
        const std::string expected = Alone(changes.at(second));
        RestoreFiles(fixture_);
        Files atPause;
        {
            test::OpenDatabase db;
            ASSERT_TRUE(db.ok());
            {
                std::lock_guard<std::mutex> guard(g_pause.lock);
                g_pause.arrived = false;
                g_pause.released = false;
                g_pause.commitSucceeds = false;
            }
            std::promise<std::thread::id> firstId;
            std::atomic<int32_t> firstResult{1};
            std::thread a([&] {
                {
                    std::lock_guard<std::mutex> guard(g_pause.lock);
                    g_pause.paused = std::this_thread::get_id();
                }
                firstResult = changes.at(first)(db.get());
            });
            {
                std::unique_lock<std::mutex> guard(g_pause.lock);
                ASSERT_TRUE(g_pause.changed.wait_for(guard, std::chrono::seconds(10),
                                                     [] { return g_pause.arrived; }));
            }
            // A read answers while the change is stopped (whatever it sees).
            auto read = std::async(std::launch::async, [&] {
                MediaInfo m{};
                return GetMediaInfo(db.get(), kItem, &m);
            });
            ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            std::atomic<bool> secondDone{false};
            std::atomic<int32_t> secondResult{1};
            std::thread b([&] {
                secondResult = changes.at(second)(db.get());
                secondDone = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(secondDone.load()) << "the second change went ahead of the first one's commit";
            // A crash now: the files as the process leaves them.
            SaveFiles(&atPause);
            {
                std::lock_guard<std::mutex> guard(g_pause.lock);
                g_pause.released = true;
                g_pause.changed.notify_all();
            }
            a.join();
            b.join();
            {
                std::lock_guard<std::mutex> guard(g_pause.lock);
                g_pause.paused = std::thread::id();
            }
            EXPECT_EQ(firstResult.load(), MVDB_ERR_WRITE);
            EXPECT_GE(secondResult.load(), 0);
            EXPECT_EQ(test::Digest(db.get()), expected) << "memory after the first change failed";
        }
        EXPECT_EQ(ReopenedDigest(), expected) << "the files after the first change failed";
        EXPECT_EQ(Findings(), "");
        RestoreFiles(atPause);
        EXPECT_EQ(ReopenedDigest(), initial_) << "a crash while the first change was stopped";
        if (HasFailure()) break;
    }
}

// Two SetAddInfo calls on one piece let go together while a third thread
// adds clients: the record and the piece's bytes always belong to the same
// call, in memory and after a reopen.
TEST_F(CommitOrderTest, TwoPiecesStoredAtOnceNeverMixTheirRecordAndBytes) {
    constexpr int kRounds = 1000;
    const std::string small(1000, 'a');
    const std::string large(3000, 'b');
    test::UnflushedFiles quick;  // the race is in memory and the files, not in the flushes
    test::ScopedFiles scope(quick);
    const auto pieceMatches = [&](MVDB_HANDLE db) {
        int32_t size = 0;
        int32_t type = 0;
        if (GetAddInfoType(db, kItem, 0, &size, &type) != 0) return false;
        std::string bytes(static_cast<size_t>(size), '\0');
        if (GetAddInfo(db, kItem, 0, bytes.data()) != 0) return false;
        return type == 0 && ((size == 1000 && bytes == small) || (size == 3000 && bytes == large));
    };
    int mixed = 0;
    for (int round = 0; round < kRounds && mixed == 0; round += 100) {
        {
            test::OpenDatabase db;
            ASSERT_TRUE(db.ok());
            for (int r = round; r < round + 100; ++r) {
                std::atomic<bool> go{false};
                const auto store = [&](const std::string& bytes) {
                    while (!go.load()) std::this_thread::yield();
                    SetAddInfo(db.get(), kItem, 0, static_cast<int32_t>(bytes.size()), 0, bytes.data());
                };
                std::thread one(store, std::cref(small));
                std::thread two(store, std::cref(large));
                std::thread clients([&] {
                    while (!go.load()) std::this_thread::yield();
                    ClientInfo c{};
                    std::snprintf(c.clientName, sizeof c.clientName, "client %d", r % 50);
                    AddClientInfo(db.get(), &c);
                });
                go = true;
                one.join();
                two.join();
                clients.join();
                if (!pieceMatches(db.get())) ++mixed;
            }
        }
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        if (!pieceMatches(db.get())) ++mixed;
    }
    EXPECT_EQ(mixed, 0);
}

// Two threads make changes of every kind at random; after each round the
// database in memory, the database reopened and the file check agree.
TEST_F(CommitOrderTest, RandomChangesFromTwoThreadsLeaveMemoryAndFilesAgreeing) {
    test::UnflushedFiles quick;
    test::ScopedFiles scope(quick);
    const std::map<std::string, Change> changes = Changes();
    std::vector<Change> all;
    for (const auto& [name, change] : changes) all.push_back(change);
    for (int round = 0; round < 40; ++round) {
        std::string memory;
        {
            test::OpenDatabase db;
            ASSERT_TRUE(db.ok());
            std::vector<std::thread> threads;
            for (int t = 0; t < 2; ++t) {
                threads.emplace_back([&, t] {
                    std::mt19937 random(static_cast<uint32_t>(round * 2 + t));
                    for (int i = 0; i < 10; ++i) all[random() % all.size()](db.get());
                });
            }
            for (std::thread& thread : threads) thread.join();
            memory = test::Digest(db.get());
        }
        ASSERT_EQ(ReopenedDigest(), memory) << "round " << round;
        ASSERT_EQ(Findings(), "") << "round " << round;
    }
}

bool RunOutOfMemoryAtCommit() { throw std::bad_alloc(); }

// A commit that runs out of memory while it gathers what it writes (before
// anything is written) fails the change whole: memory as it was, files too,
// and the next change works.
TEST_F(CommitOrderTest, ACommitThatRunsOutOfMemoryLeavesEverythingAsItWas) {
    const std::map<std::string, Change> changes = Changes();
    test::UnflushedFiles quick;
    test::ScopedFiles scope(quick);
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        RestoreFiles(fixture_);
        {
            test::OpenDatabase db;
            ASSERT_TRUE(db.ok());
            Transaction::SetBeforeCommitForTesting(&RunOutOfMemoryAtCommit);
            EXPECT_LT(change(db.get()), 0);
            Transaction::SetBeforeCommitForTesting(nullptr);
            EXPECT_EQ(test::Digest(db.get()), initial_);
            EXPECT_GE(change(db.get()), 0);
        }
        EXPECT_EQ(ReopenedDigest(), Alone(change));
    }
}

// A bulk import and client adds of the same names at once: each name is
// stored once, whichever comes first.
TEST_F(CommitOrderTest, AnImportAndAddsAtOnceNeverStoreANameTwice) {
    test::UnflushedFiles quick;
    test::ScopedFiles scope(quick);
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    for (int round = 0; round < 20; ++round) {
        ImportBatch batch;
        std::vector<std::string> names;
        for (int i = 0; i < 5; ++i) names.push_back("r" + std::to_string(round) + "c" + std::to_string(i));
        for (const std::string& name : names) {
            ClientInfo c{};
            std::snprintf(c.clientName, sizeof c.clientName, "%s", name.c_str());
            batch.clients.push_back(c);
        }
        std::atomic<bool> go{false};
        std::thread importer([&] {
            while (!go.load()) std::this_thread::yield();
            FromHandle(db.get())->Change(
                [&](DatabaseHandle& handle) { return handle.catalogue().Import(batch, ImportMode::kAppend, nullptr); },
                true);
        });
        std::thread adder([&] {
            while (!go.load()) std::this_thread::yield();
            for (const std::string& name : names) {
                ClientInfo c{};
                std::snprintf(c.clientName, sizeof c.clientName, "%s", name.c_str());
                AddClientInfo(db.get(), &c);
            }
        });
        go = true;
        importer.join();
        adder.join();
        std::map<std::string, int> seen;
        for (int32_t i = 0; i < GetClientCount(db.get()); ++i) {
            ClientInfo c{};
            if (GetClientInfo(db.get(), i, &c) == 0 && (c.clientFlags & MVDB_CLIENT_DELETED) == 0)
                ++seen[c.clientName];
        }
        for (const std::string& name : names) EXPECT_EQ(seen[name], 1) << name;
    }
}

}  // namespace
}  // namespace mvdb
