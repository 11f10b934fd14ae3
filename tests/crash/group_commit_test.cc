// Changes from several threads share the journal's flushes. The groups are
// made, not hoped for: a test hook holds a flush back until the changes
// meant to join the next one are queued behind it. A power cut at each
// boundary of a concurrent workload must keep every acknowledged change and
// show none half done; a flush that fails in the middle of a group must
// fail exactly its changes and every one queued behind them, with memory
// undone, and never let any of them reach the disk.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "crash/database_state.h"
#include "crash/disk_model.h"
#include "crash/recording_files.h"
#include "frame/database_handle.h"
#include "storage/journal.h"
#include "storage/transaction.h"
#include "support/records.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

namespace fs = std::filesystem;

// The hook's script: which flush (counted from 1) is held back, until the
// test lets it go; and the sizes of the groups flushed.
struct FlushScript {
    std::mutex lock;
    std::condition_variable changed;
    size_t flushes = 0;
    std::set<size_t> hold;
    size_t held = 0;  // the flush now held, 0 for none
    bool released = false;
    test::RecordingFiles* failNextWrite = nullptr;
    std::vector<size_t> groups;
};
FlushScript g_script;

void HoldFlush(size_t changes) {
    std::unique_lock<std::mutex> guard(g_script.lock);
    const size_t flush = ++g_script.flushes;
    g_script.groups.push_back(changes);
    if (g_script.hold.count(flush) == 0) return;
    g_script.held = flush;
    g_script.released = false;
    g_script.changed.notify_all();
    g_script.changed.wait(guard, [] { return g_script.released; });
    g_script.held = 0;
    // The group's own write fails, as an I/O error would.
    if (g_script.failNextWrite != nullptr) {
        g_script.failNextWrite->InjectFault(test::Fault::kIoError, 0);
        g_script.failNextWrite = nullptr;
    }
}

// Waits until flush `flush` is held back; false after ten seconds.
bool AwaitHeld(size_t flush) {
    std::unique_lock<std::mutex> guard(g_script.lock);
    return g_script.changed.wait_for(guard, std::chrono::seconds(10), [&] { return g_script.held == flush; });
}

// Lets the held flush go, its write failing when `failing` is set.
void Release(test::RecordingFiles* failing = nullptr) {
    std::lock_guard<std::mutex> guard(g_script.lock);
    g_script.failNextWrite = failing;
    g_script.released = true;
    g_script.changed.notify_all();
}

// Waits until `n` changes wait for a flush (queued or in the one under way).
bool AwaitWaiting(MVDB_HANDLE db, size_t n) {
    Journal* journal = FromHandle(db)->journal();
    for (int i = 0; i < 10000; ++i) {
        if (journal->WaitingForTesting() >= n) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

int32_t SetPiece(MVDB_HANDLE db, int32_t item, size_t size, char seed) {
    const std::string bytes = test::Bytes(size, seed);
    return SetAddInfo(db, item, 0, static_cast<int32_t>(size), 0, bytes.data());
}

// Every live item's title, with its piece's bytes ("" for none).
std::map<std::string, std::string> Items(MVDB_HANDLE db) {
    std::map<std::string, std::string> items;
    for (int32_t i = 0; i < GetMediaCount(db); ++i) {
        MediaInfo m{};
        if (GetMediaInfo(db, i, &m) != 0) continue;
        std::string piece;
        int32_t size = 0;
        if (GetAddInfoType(db, i, 0, &size, nullptr) == 0 && size > 0) {
            piece.assign(static_cast<size_t>(size), '\0');
            if (GetAddInfo(db, i, 0, piece.data()) != 0) piece = "unreadable";
        }
        items[m.title] = piece;
    }
    return items;
}

class GroupCommitTest : public test::DatabaseTest {
protected:
    GroupCommitTest() {
        // Small, so that the workload starts the journal afresh with groups
        // on either side of a checkpoint.
        Journal::SetSpaceForTesting(6 * 1024);
        UseFolder();
    }
    ~GroupCommitTest() override {
        Journal::SetBeforeFlushForTesting(nullptr);
        Journal::SetSpaceForTesting(0);
        std::lock_guard<std::mutex> guard(g_script.lock);
        g_script.flushes = 0;
        g_script.hold.clear();
        g_script.groups.clear();
        g_script.failNextWrite = nullptr;
    }

    // Empties the database's folders and writes `state`.
    void Materialize(const test::DiskState& state) {
        for (const std::string& folder : {folder_.path().string(), infoFolder()}) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.is_regular_file() && entry.path().filename().string().rfind("MVDB", 0) == 0)
                    fs::remove(entry.path());
            }
        }
        fs::create_directories(infoFolder());
        for (const auto& [path, content] : state) test::WriteFileBytes(path, content);
    }

    std::string Findings() {
        return test::CheckFindings({categoryFile(), mediaFile(), clientFile()}, infoFolder());
    }
};

constexpr int kWriters = 4;
constexpr int kAddsEach = 5;

std::string Title(int writer, int k) { return "w" + std::to_string(writer) + "-" + std::to_string(k); }
char Seed(int writer, int k) { return static_cast<char>('a' + writer * kAddsEach + k); }

// Four writers each add items and give every item a piece, all at once; the
// first flush is held until a change from every other writer is queued
// behind it. Then a power cut (and a torn one) at every boundary of what
// they wrote: each acknowledged add and piece is there, each item is there
// whole or not at all (its piece whole or absent), each writer's changes
// are there in the order it made them, and the file check finds nothing.
TEST_F(GroupCommitTest, PowerCutsAtEveryBoundaryOfConcurrentWritersLoseNothingAcknowledged) {
    test::RecordingFiles recording;
    struct Ack {
        std::string what;  // "<title>" for an add, "<title>+" for its piece
        size_t at;         // operations done when it was answered
    };
    std::mutex acksLock;
    std::vector<Ack> acks;
    {
        test::ScopedFiles scope(recording);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        {
            std::lock_guard<std::mutex> guard(g_script.lock);
            g_script.hold = {1};
        }
        Journal::SetBeforeFlushForTesting(&HoldFlush);
        std::atomic<bool> failed{false};
        const auto writer = [&](int w) {
            for (int k = 0; k < kAddsEach; ++k) {
                MediaInfo m = test::Media(Title(w, k));
                const int32_t item = AddMediaInfo(db.get(), &m);
                if (item < 0) {
                    failed = true;
                    return;
                }
                {
                    std::lock_guard<std::mutex> guard(acksLock);
                    acks.push_back({Title(w, k), recording.OpCount()});
                }
                if (SetPiece(db.get(), item, 300 + static_cast<size_t>(k) * 100, Seed(w, k)) != 0) {
                    failed = true;
                    return;
                }
                std::lock_guard<std::mutex> guard(acksLock);
                acks.push_back({Title(w, k) + "+", recording.OpCount()});
            }
        };
        std::array<std::thread, kWriters> threads;
        threads[0] = std::thread(writer, 0);
        ASSERT_TRUE(AwaitHeld(1));
        for (int w = 1; w < kWriters; ++w) threads[static_cast<size_t>(w)] = std::thread(writer, w);
        // The first writer's change in the held flush, one of each other's
        // queued behind it.
        const bool queued = AwaitWaiting(db.get(), kWriters);
        Release();
        for (std::thread& t : threads) t.join();
        Journal::SetBeforeFlushForTesting(nullptr);
        ASSERT_TRUE(queued);
        ASSERT_FALSE(failed.load());
        std::map<std::string, std::string> expected;
        for (int w = 0; w < kWriters; ++w) {
            for (int k = 0; k < kAddsEach; ++k)
                expected[Title(w, k)] = test::Bytes(300 + static_cast<size_t>(k) * 100, Seed(w, k));
        }
        std::map<std::string, std::string> items = Items(db.get());
        // The writers' items only, not the default channels.
        std::erase_if(items, [&](const auto& item) { return expected.count(item.first) == 0; });
        EXPECT_EQ(items.size(), expected.size());
        for (const auto& [title, piece] : expected) {
            const auto it = items.find(title);
            EXPECT_TRUE(it != items.end() && it->second == piece)
                << title << ": "
                << (it == items.end() ? "missing" : std::to_string(it->second.size()) + " bytes");
        }
    }
    {
        std::lock_guard<std::mutex> guard(g_script.lock);
        ASSERT_GE(g_script.groups.size(), 2u);
        // The changes queued behind the held flush went out in one.
        EXPECT_GE(g_script.groups[1], static_cast<size_t>(kWriters - 1));
    }
    const std::vector<test::FileOp> ops = recording.Ops();
    ASSERT_EQ(acks.size(), static_cast<size_t>(kWriters * kAddsEach * 2));

    test::UnflushedFiles unflushed;
    std::mt19937 random(20261211);
    test::DiskModel disk(ops);
    std::vector<std::string> failures;
    size_t states = 0;
    for (size_t boundary = 0; boundary <= ops.size(); disk.Advance(), ++boundary) {
        if (boundary % test::kSweepStride != 0) continue;
        for (test::CrashKind kind : {test::CrashKind::kPowerCut, test::CrashKind::kTornCut}) {
            Materialize(disk.State(kind, random));
            ++states;
            const std::string where =
                "op " + std::to_string(boundary) + " kind " + std::to_string(static_cast<int>(kind)) + ": ";
            std::map<std::string, std::string> items;
            {
                test::ScopedFiles quick(unflushed);
                test::OpenDatabase db;
                if (!db.ok()) {
                    failures.push_back(where + "does not open");
                    continue;
                }
                items = Items(db.get());
            }
            for (const Ack& ack : acks) {
                if (ack.at > boundary) continue;
                const bool piece = ack.what.back() == '+';
                const std::string title = piece ? ack.what.substr(0, ack.what.size() - 1) : ack.what;
                const auto it = items.find(title);
                if (it == items.end() || (piece && it->second.empty()))
                    failures.push_back(where + "acknowledged " + ack.what + " is lost");
            }
            for (int w = 0; w < kWriters; ++w) {
                bool gap = false;
                for (int k = 0; k < kAddsEach; ++k) {
                    const auto it = items.find(Title(w, k));
                    if (it == items.end()) {
                        gap = true;
                        continue;
                    }
                    if (gap) failures.push_back(where + Title(w, k) + " is there, an earlier change is not");
                    const std::string whole = test::Bytes(300 + static_cast<size_t>(k) * 100, Seed(w, k));
                    if (!it->second.empty() && it->second != whole)
                        failures.push_back(where + Title(w, k) + "'s piece is not whole");
                }
            }
            if (const std::string findings = Findings(); !findings.empty())
                failures.push_back(where + "check: " + findings);
        }
        if (failures.size() > 5) break;
    }
    std::cout << "[ groups ] " << ops.size() << " operations, " << states << " states, " << failures.size()
              << " failures\n";
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// A group of three changes flushes while a fourth queues behind it, and
// the group's write fails: all four answer MVDB_ERR_WRITE, memory is as the
// one change acknowledged before left it (the undos ran newest first, the
// later changes built on the earlier ones), no crash state ever shows any
// of the four, and the next change works.
TEST_F(GroupCommitTest, AFlushThatFailsInTheMiddleOfAGroupFailsItAndEveryChangeQueuedBehind) {
    // What memory must hold: the first change alone.
    std::string expected;
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo m = test::Media("first");
        ASSERT_EQ(AddMediaInfo(db.get(), &m), 20);
        expected = test::Digest(db.get());
    }
    Materialize({});
    test::RecordingFiles recording;
    std::string memory;
    int32_t after = -1;
    {
        test::ScopedFiles scope(recording);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        {
            std::lock_guard<std::mutex> guard(g_script.lock);
            g_script.hold = {1, 2};
        }
        Journal::SetBeforeFlushForTesting(&HoldFlush);
        std::atomic<int32_t> first{1};
        std::thread a([&] {
            MediaInfo m = test::Media("first");
            first = AddMediaInfo(db.get(), &m);
        });
        ASSERT_TRUE(AwaitHeld(1));
        // Behind the held flush: a piece for the first item, a replace of
        // it, a client; each builds on what came before.
        std::array<std::atomic<int32_t>, 4> results{1, 1, 1, 1};
        std::thread piece([&] { results[0] = SetPiece(db.get(), 20, 500, 'x'); });
        ASSERT_TRUE(AwaitWaiting(db.get(), 2));
        std::thread replace([&] {
            MediaInfo m = test::Media("first, replaced");
            results[1] = ReplaceMediaInfo(db.get(), 20, &m);
        });
        ASSERT_TRUE(AwaitWaiting(db.get(), 3));
        std::thread client([&] {
            ClientInfo c{};
            std::strcpy(c.clientName, "kitchen");
            results[2] = AddClientInfo(db.get(), &c);
        });
        ASSERT_TRUE(AwaitWaiting(db.get(), 4));
        Release();
        a.join();
        EXPECT_GE(first.load(), 0);
        // The group of three is held; a fourth change queues behind it.
        ASSERT_TRUE(AwaitHeld(2));
        std::thread deletion([&] { results[3] = DelMediaInfo(db.get(), 20); });
        ASSERT_TRUE(AwaitWaiting(db.get(), 4));
        Release(&recording);
        for (std::thread* t : {&piece, &replace, &client, &deletion}) t->join();
        Journal::SetBeforeFlushForTesting(nullptr);
        recording.ClearFault();
        for (size_t i = 0; i < results.size(); ++i)
            EXPECT_EQ(results[i].load(), MVDB_ERR_WRITE)
                << "change " << i << " of the failed group or behind it";
        {
            std::lock_guard<std::mutex> guard(g_script.lock);
            ASSERT_GE(g_script.groups.size(), 2u);
            EXPECT_EQ(g_script.groups[1], 3u);
        }
        EXPECT_EQ(test::Digest(db.get()), expected) << "memory after the failed group";
        // The journal goes on.
        MediaInfo m = test::Media("after");
        after = AddMediaInfo(db.get(), &m);
        EXPECT_GE(after, 0);
        memory = test::Digest(db.get());
    }
    EXPECT_EQ(Findings(), "");
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        EXPECT_EQ(test::Digest(db.get()), memory) << "reopened";
    }
    // No crash state shows a change of the failed group or behind it.
    const std::vector<test::FileOp> ops = recording.Ops();
    test::UnflushedFiles unflushed;
    std::mt19937 random(20261212);
    test::DiskModel disk(ops);
    std::vector<std::string> failures;
    for (size_t boundary = 0; boundary <= ops.size(); disk.Advance(), ++boundary) {
        if (boundary % test::kSweepStride != 0) continue;
        for (test::CrashKind kind : {test::CrashKind::kKill, test::CrashKind::kPowerCut}) {
            Materialize(disk.State(kind, random));
            test::ScopedFiles quick(unflushed);
            test::OpenDatabase db;
            if (!db.ok()) {
                failures.push_back("op " + std::to_string(boundary) + ": does not open");
                continue;
            }
            const std::map<std::string, std::string> items = Items(db.get());
            ClientInfo c{};
            const bool client = GetClientCount(db.get()) > 0 && GetClientInfo(db.get(), 0, &c) == 0 &&
                                std::string(c.clientName) == "kitchen";
            const auto it = items.find("first");
            if (items.count("first, replaced") != 0 || (it != items.end() && !it->second.empty()) || client)
                failures.push_back("op " + std::to_string(boundary) + ": a failed change is there");
        }
        if (failures.size() > 5) break;
    }
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// The second writer of the gathering cases: the first change's commit holds
// the change lock until another thread has begun a change of its own.
struct SecondWriter {
    std::atomic<Journal*> journal{nullptr};
    std::atomic<bool> armed{false};
    std::atomic<bool> firstInCommit{false};
};
SecondWriter g_second;

bool AwaitSecondWriter() {
    if (!g_second.armed.exchange(false)) return true;
    g_second.firstInCommit = true;
    for (int i = 0; i < 10000 && g_second.journal.load()->WritersForTesting() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// A flush's leader takes along the change another thread is making when it
// starts: one flush for both. A thread that gives its change up holds the
// leader back no longer: it flushes alone at once, long before the longest
// it would wait (made ten seconds here, so that only the giving up ends it).
TEST_F(GroupCommitTest, ALeaderTakesAlongTheChangeAnotherThreadIsMakingAndNeverWaitsForOneGivenUp) {
    struct Case {
        const char* second;
        std::function<int32_t(MVDB_HANDLE)> change;
        size_t group;
    };
    const Case cases[] = {
        {"adds an item",
         [](MVDB_HANDLE db) {
             MediaInfo m = test::Media("second");
             return AddMediaInfo(db, &m);
         },
         2},
        {"gives its change up", [](MVDB_HANDLE db) { return DelAddInfo(db, 9999, 0); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        g_second.journal = FromHandle(db.get())->journal();
        g_second.firstInCommit = false;
        g_second.armed = true;
        Journal::SetGatherTimeForTesting(std::chrono::seconds(10));
        Transaction::SetBeforeCommitForTesting(&AwaitSecondWriter);
        Journal::SetBeforeFlushForTesting(&HoldFlush);
        const auto began = std::chrono::steady_clock::now();
        std::atomic<int32_t> first{1};
        std::atomic<int32_t> second{1};
        std::thread a([&] {
            MediaInfo m = test::Media("first");
            first = AddMediaInfo(db.get(), &m);
        });
        std::thread b([&] {
            while (!g_second.firstInCommit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            second = c.change(db.get());
        });
        a.join();
        b.join();
        const auto took = std::chrono::steady_clock::now() - began;
        Transaction::SetBeforeCommitForTesting(nullptr);
        Journal::SetBeforeFlushForTesting(nullptr);
        Journal::SetGatherTimeForTesting(std::chrono::microseconds(0));
        EXPECT_GE(first.load(), 0);
        if (c.group == 2) {
            EXPECT_GE(second.load(), 0);
        }
        {
            std::lock_guard<std::mutex> guard(g_script.lock);
            EXPECT_EQ(g_script.groups, std::vector<size_t>{c.group});
            g_script.groups.clear();
            g_script.flushes = 0;
        }
        EXPECT_LT(took, std::chrono::seconds(5));
        db.Close();
    }
}

}  // namespace
}  // namespace mvdb
