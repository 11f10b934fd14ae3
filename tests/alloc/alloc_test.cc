// Memory that runs out: every call of a workload that makes each kind of
// change and read, every open (of nothing, of a database, of one whose
// journal holds frames to replay) and the close are run again and again,
// failing allocation 1, 2, 3, ... of the call (that one alone, and every one
// from it on) until a run needs none. Each call that meets a failure must
// answer an error code with memory as it was, or its usual answer with
// memory as the call makes it; whatever it answered, a close and a reopen
// show exactly what memory showed. An open that fails answers
// MVDB_INVALID_HANDLE and the next open holds everything.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "alloc/failing_allocator.h"
#include "crash/database_state.h"
#include "crash/disk_model.h"
#include "crash/recording_files.h"
#include "format/journal_frame.h"
#include "frame/database_handle.h"
#include "storage/journal.h"
#include "support/records.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

namespace fs = std::filesystem;

using test::Bytes;

// One call of the workload. `run` is what runs with failing allocations: it
// calls the library and nothing else that allocates. `observe` reads, with
// allocations sound again, what a read left for the caller (a result slot,
// a buffer); a read that answered as usual must have left the same.
struct Step {
    std::string what;
    std::function<int32_t(MVDB_HANDLE, std::vector<int32_t>&)> run;
    std::function<std::string(MVDB_HANDLE)> observe;
};

// The entries of media result slot `slot`, `n` of them.
std::string SlotTitles(MVDB_HANDLE db, int32_t slot, int32_t n) {
    std::string titles;
    for (int32_t i = 0; i < n; ++i) {
        MediaInfo m{};
        titles += std::to_string(GetChangedData(db, i, &m, slot)) + ":" + m.title + ";";
    }
    return titles;
}

// The result of the last read that fills a buffer.
char g_buffer[4096];
int32_t g_lastCount = 0;

// The bulk import as the tool runs it, which answers an error for memory
// that runs out, as the exports do.
int32_t BulkImport(MVDB_HANDLE h, const ImportBatch& batch) {
    try {
        return FromHandle(h)->Change(
            [&](DatabaseHandle& db) {
                return db.catalogue().Import(batch, ImportMode::kAppend, nullptr, db.journal());
            },
            true);
    } catch (const std::bad_alloc&) {
        return MVDB_ERR_WRITE;
    }
}

// Results: r[0] category A, r[1] category B, r[2] item one, r[3] item two,
// r[4] a client, r[5] a user, r[6] a second client, r[7] a later item.
std::vector<Step> Workload() {
    std::vector<Step> steps;
    const auto add = [&steps](std::string what,
                              std::function<int32_t(MVDB_HANDLE, std::vector<int32_t>&)> run,
                              std::function<std::string(MVDB_HANDLE)> observe = nullptr) {
        steps.push_back({std::move(what), std::move(run), std::move(observe)});
    };
    const auto piece = [&add](const char* what, int slot, int32_t number, size_t size, char seed) {
        auto bytes = std::make_shared<std::string>(Bytes(size, seed));
        add(what, [bytes, slot, number](MVDB_HANDLE db, std::vector<int32_t>& r) {
            return SetAddInfo(db, r[static_cast<size_t>(slot)], number, static_cast<int32_t>(bytes->size()),
                              number, bytes->data());
        });
    };
    add("AddCategoryInfo", [films = test::Category("Films", 0)](MVDB_HANDLE db, std::vector<int32_t>& r) {
        CategoryInfo c = films;
        return r[0] = AddCategoryInfo(db, &c);
    });
    add("AddCategoryInfo below",
        [old = test::Category("Old films", 0)](MVDB_HANDLE db, std::vector<int32_t>& r) {
            CategoryInfo c = old;
            c.parentId = r[0];
            return r[1] = AddCategoryInfo(db, &c);
        });
    add("AddMediaInfo", [one = test::Media("one", 0, "key one")](MVDB_HANDLE db, std::vector<int32_t>& r) {
        MediaInfo m = one;
        m.categoryId = r[0];
        return r[2] = AddMediaInfo(db, &m);
    });
    add("AddMediaInfo below", [two = test::Media("two")](MVDB_HANDLE db, std::vector<int32_t>& r) {
        MediaInfo m = two;
        m.categoryId = r[1];
        return r[3] = AddMediaInfo(db, &m);
    });
    piece("SetAddInfo", 2, 0, 700, 'a');
    piece("SetAddInfo over a piece", 2, 0, 1500, 'b');
    piece("SetAddInfo second item", 3, 1, 300, 'c');
    add("ReplaceMediaInfo",
        [renamed = test::Media("one, renamed", 0, "key one")](MVDB_HANDLE db, std::vector<int32_t>& r) {
            MediaInfo m = renamed;
            m.categoryId = r[0];
            return ReplaceMediaInfo(db, r[2], &m);
        });
    add("ModifyMediaInfo", [](MVDB_HANDLE db, std::vector<int32_t>& r) {
        MediaInfo m{};
        m.recordIndex = r[3];
        m.categoryId = -1;
        m.propertyA = 42;
        return ModifyMediaInfo(db, &m);
    });
    add(
        "GetAddInfo",
        [](MVDB_HANDLE db, std::vector<int32_t>& r) { return GetAddInfo(db, r[2], 0, g_buffer); },
        [](MVDB_HANDLE) { return std::to_string(std::hash<std::string>()(std::string(g_buffer, 1500))); });
    add("SearchMedia",
        [](MVDB_HANDLE db, std::vector<int32_t>&) { return SearchMedia(db, "FILE://TWO", nullptr); });
    add("SearchMediaNext",
        [](MVDB_HANDLE db, std::vector<int32_t>&) { return SearchMediaNext(db, "file://two", nullptr, 3); });
    add(
        "FindMedia",
        [](MVDB_HANDLE db, std::vector<int32_t>&) {
            FindCriteria c{};
            c.criteriaSize = MVDB_FIND_CRITERIA_SIZE;
            c.criteriaKind = MVDB_CRITERIA_TEXT;
            c.criteriaTarget = MVDB_TARGET_TITLE;
            c.combineRule = MVDB_COMBINE_REQUIRED;
            c.matchMode = MVDB_MATCH_IGNORE_CASE;
            std::strcpy(c.pattern, "ONE");
            return g_lastCount = FindMedia(db, 0, &c, 3);
        },
        [](MVDB_HANDLE db) { return SlotTitles(db, 3, g_lastCount); });
    add(
        "CheckChangedData",
        [](MVDB_HANDLE db, std::vector<int32_t>&) { return g_lastCount = CheckChangedData(db, 0, 4); },
        [](MVDB_HANDLE db) { return SlotTitles(db, 4, g_lastCount); });
    add(
        "CheckCategorizedData",
        [](MVDB_HANDLE db, std::vector<int32_t>& r) {
            return g_lastCount = CheckCategorizedData(db, r[0], 5);
        },
        [](MVDB_HANDLE db) { return SlotTitles(db, 5, g_lastCount); });
    add("DelAddInfo", [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelAddInfo(db, r[2], 0); });
    add("AddClientInfo", [](MVDB_HANDLE db, std::vector<int32_t>& r) {
        ClientInfo c{};
        std::strcpy(c.clientName, "livingroom");
        return r[4] = AddClientInfo(db, &c);
    });
    add("ReplaceClientInfo", [](MVDB_HANDLE db, std::vector<int32_t>& r) {
        ClientInfo c{};
        std::strcpy(c.clientName, "lounge");
        c.clientFlags = 5;
        return ReplaceClientInfo(db, r[4], &c);
    });
    add("LoginClient", [](MVDB_HANDLE db, std::vector<int32_t>&) {
        ClientInfo c{};
        std::strcpy(c.clientName, "LOUNGE");
        return LoginClient(db, &c);
    });
    add("LoginClient new", [](MVDB_HANDLE db, std::vector<int32_t>& r) {
        ClientInfo c{};
        std::strcpy(c.clientName, "kitchen");
        const int32_t rc = LoginClient(db, &c);
        r[6] = c.recordIndex;
        return rc;
    });
    add("DelClientInfo", [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelClientInfo(db, r[6]); });
    add("AddUser", [](MVDB_HANDLE db, std::vector<int32_t>& r) {
        DBAccount a{};
        std::strcpy(a.userName, "alice");
        std::strcpy(a.password, "pw");
        mvdb_scramble_password(&a);
        a.userLevel = 3;
        return r[5] = AddUser(db, &a);
    });
    add("ModifyUser", [](MVDB_HANDLE db, std::vector<int32_t>& r) {
        DBAccount a{};
        std::strcpy(a.userName, "alicia");
        std::strcpy(a.password, "other");
        mvdb_scramble_password(&a);
        a.userLevel = 4;
        return ModifyUser(db, r[5], &a);
    });
    add("AddUser second", [](MVDB_HANDLE db, std::vector<int32_t>&) {
        DBAccount a{};
        std::strcpy(a.userName, "bob");
        std::strcpy(a.password, "pw");
        mvdb_scramble_password(&a);
        a.userLevel = 2;
        return AddUser(db, &a);
    });
    add("DelUser", [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelUser(db, r[5]); });
    add("SetDBAccount", [](MVDB_HANDLE db, std::vector<int32_t>&) {
        DBAccount a{};
        std::strcpy(a.userName, "admin");
        std::strcpy(a.password, "secret");
        return SetDBAccount(db, &a);
    });
    add("DelMediaInfo with a piece",
        [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelMediaInfo(db, r[3]); });
    add("ReplaceCategoryInfo",
        [movies = test::Category("Movies", 0)](MVDB_HANDLE db, std::vector<int32_t>& r) {
            CategoryInfo c = movies;
            return ReplaceCategoryInfo(db, r[0], &c);
        });
    add("DelCategoryInfo mode 1",
        [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelCategoryInfo(db, r[1], 1); });
    {
        auto batch = std::make_shared<ImportBatch>();
        for (const char* title : {"bulk a", "bulk b", "bulk c"}) batch->media.push_back(test::Media(title));
        ClientInfo c{};
        std::strcpy(c.clientName, "bedroom");
        batch->clients.push_back(c);
        add("bulk import", [batch](MVDB_HANDLE db, std::vector<int32_t>&) { return BulkImport(db, *batch); });
    }
    add("ClearMediaInfo", [](MVDB_HANDLE db, std::vector<int32_t>&) { return ClearMediaInfo(db); });
    add("AddMediaInfo after clear", [four = test::Media("four")](MVDB_HANDLE db, std::vector<int32_t>& r) {
        MediaInfo m = four;
        return r[7] = AddMediaInfo(db, &m);
    });
    piece("SetAddInfo after clear", 7, 0, 100, 'e');
    add("InitializeDB", [](MVDB_HANDLE db, std::vector<int32_t>&) { return InitializeDB(db); });
    add("AddMediaInfo after initialize", [five = test::Media("five")](MVDB_HANDLE db, std::vector<int32_t>&) {
        MediaInfo m = five;
        return AddMediaInfo(db, &m);
    });
    return steps;
}

// What every run adds up to, printed at the end of each test.
struct Counts {
    size_t calls = 0;     // calls tried
    size_t runs = 0;      // runs of them, with an allocation failing or none
    size_t injected = 0;  // runs in which an allocation failed
    size_t refused = 0;   // of those, the ones that answered an error
    std::vector<std::string> losses;

    void Print(const char* what) const {
        std::cout << "[ alloc ] " << what << ": " << calls << " calls, " << runs << " runs, " << injected
                  << " with failed allocations (" << refused << " answered an error), crashes 0, losses "
                  << losses.size() << "\n";
    }
};

class AllocationTest : public test::DatabaseTest {
protected:
    AllocationTest() : scope_(unflushed_) {}

    using DiskState = test::DiskState;

    // The database's files (not the registry stand-in, not the lock folder).
    std::vector<fs::path> DatabaseFiles() {
        std::vector<fs::path> files;
        for (const std::string& folder : {folder_.path().string(), infoFolder()}) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                if (entry.is_regular_file() && entry.path().filename().string().rfind("MVDB", 0) == 0)
                    files.push_back(entry.path());
            }
        }
        return files;
    }
    DiskState Save() {
        DiskState state;
        for (const fs::path& file : DatabaseFiles())
            state[file.string()] = test::ReadFileBytes(file.string());
        return state;
    }
    void Materialize(const DiskState& state) {
        for (const fs::path& file : DatabaseFiles()) fs::remove(file);
        fs::create_directories(infoFolder());
        for (const auto& [path, content] : state) test::WriteFileBytes(path, content);
    }

    // Opens, expecting success; MVDB_INVALID_HANDLE with a failure added.
    MVDB_HANDLE OpenSound(const std::string& where, Counts* counts) {
        MVDB_HANDLE db = OpenMVDB();
        if (db == MVDB_INVALID_HANDLE) counts->losses.push_back(where + ": does not open after");
        return db;
    }

    // Closes `db`, reopens it and compares with `memory`.
    void CheckReopened(MVDB_HANDLE db, const std::string& memory, const std::string& where, Counts* counts) {
        CloseMVDB(db);
        MVDB_HANDLE again = OpenSound(where, counts);
        if (again == MVDB_INVALID_HANDLE) return;
        const std::string reopened = test::Digest(again);
        CloseMVDB(again);
        if (reopened != memory)
            counts->losses.push_back(where + ": reopened differs from memory:\n" + reopened + "\nmemory:\n" +
                                     memory);
    }

    // Runs steps [first, last) of `steps`, each with allocation 1, 2, ...
    // failing, alone and onwards, from the state the steps before left.
    void RunSteps(size_t first, size_t last, Counts* counts) {
        const std::vector<Step> steps = Workload();
        // The reference: every step as it runs with memory to spare.
        std::vector<int32_t> results(8, 0);
        std::vector<std::string> after;
        std::vector<int32_t> answers;
        std::vector<std::string> observed;
        std::vector<DiskState> before;
        std::vector<std::vector<int32_t>> resultsBefore;
        std::vector<std::string> digestBefore;
        {
            MVDB_HANDLE db = OpenMVDB();
            ASSERT_NE(db, MVDB_INVALID_HANDLE);
            for (size_t k = 0; k < last; ++k) {
                if (k >= first) {
                    // The step starts from a closed database, as each run below.
                    CloseMVDB(db);
                    before.push_back(Save());
                    resultsBefore.push_back(results);
                    db = OpenMVDB();
                    ASSERT_NE(db, MVDB_INVALID_HANDLE);
                    digestBefore.push_back(test::Digest(db));
                }
                answers.push_back(steps[k].run(db, results));
                ASSERT_GE(answers.back(), 0) << steps[k].what;
                observed.push_back(steps[k].observe ? steps[k].observe(db) : std::string());
                after.push_back(test::Digest(db));
            }
            CloseMVDB(db);
        }
        for (size_t k = first; k < last; ++k) {
            const Step& step = steps[k];
            ++counts->calls;
            for (const bool warm : {false, true}) {
                for (const bool onwards : {false, true}) {
                    for (uint64_t n = 1;; ++n) {
                        const std::string where = step.what + (warm ? " (warm)" : "") + " allocation " +
                                                  std::to_string(n) + (onwards ? " on" : "");
                        Materialize(before[k - first]);
                        MVDB_HANDLE db = OpenMVDB();
                        ASSERT_NE(db, MVDB_INVALID_HANDLE) << where;
                        const std::string& memoryBefore = digestBefore[k - first];
                        // Cold, the call is the first to reach the records
                        // and the indexes; warm, every record is read and the
                        // lookups have built their indexes.
                        if (warm) {
                            // A change that changes nothing puts a frame in
                            // the journal: the call's commit then finds it
                            // full and starts it afresh first.
                            DBAccount account{};
                            GetDBAccount(db, &account);
                            SetDBAccount(db, &account);
                            if (test::Digest(db) != memoryBefore)
                                counts->losses.push_back(where + ": opens wrong");
                            SearchMedia(db, "", nullptr);
                            ClientInfo c{};
                            GetClientInfoByName(db, "nobody", &c);
                        }
                        std::vector<int32_t> r = resultsBefore[k - first];
                        int32_t rc;
                        uint64_t failed;
                        {
                            test::FailingAllocations failing(n, onwards);
                            rc = step.run(db, r);
                            failed = test::AllocationsFailed();
                        }
                        ++counts->runs;
                        const std::string memory = test::Digest(db);
                        const bool asUsual = rc == answers[k];
                        if (failed == 0) {
                            // The whole call ran without a failure: the last run.
                            if (!asUsual || memory != after[k])
                                counts->losses.push_back(where + ": a run without failure differs");
                            CloseMVDB(db);
                            break;
                        }
                        ++counts->injected;
                        if (asUsual) {
                            if (memory != after[k])
                                counts->losses.push_back(where + ": answered " + std::to_string(rc) +
                                                         " as usual but memory differs:\n" + memory +
                                                         "\nexpected:\n" + after[k]);
                            if (step.observe && step.observe(db) != observed[k])
                                counts->losses.push_back(where +
                                                         ": answered as usual but left a wrong result");
                        } else {
                            ++counts->refused;
                            if (rc >= 0)
                                counts->losses.push_back(where + ": answered " + std::to_string(rc) +
                                                         " instead of " + std::to_string(answers[k]));
                            if (memory != memoryBefore)
                                counts->losses.push_back(where + ": answered " + std::to_string(rc) +
                                                         " but changed memory:\n" + memory + "\nbefore:\n" +
                                                         memoryBefore);
                        }
                        CheckReopened(db, memory, where, counts);
                        if (counts->losses.size() > 5) return;
                    }
                }
            }
        }
    }

    // Opens `state` with allocation 1, 2, ... failing (alone, or with
    // `onwards` from it on) until an open needs none: an open either fails,
    // answering MVDB_INVALID_HANDLE, and the next one shows `expected`; or
    // it works and shows `expected` itself, as does the next.
    void RunOpens(const char* what, const DiskState& state, const std::string& expected, bool onwards,
                  Counts* counts) {
        ++counts->calls;
        {
            for (uint64_t n = 1;; ++n) {
                const std::string where =
                    std::string(what) + " allocation " + std::to_string(n) + (onwards ? " on" : "");
                Materialize(state);
                MVDB_HANDLE db;
                uint64_t failed;
                {
                    test::FailingAllocations failing(n, onwards);
                    db = OpenMVDB();
                    failed = test::AllocationsFailed();
                }
                ++counts->runs;
                if (db == nullptr) {
                    counts->losses.push_back(where + ": answered a null handle");
                    return;
                }
                if (db != MVDB_INVALID_HANDLE) {
                    const std::string memory = test::Digest(db);
                    if (memory != expected)
                        counts->losses.push_back(where + ": opened a wrong state:\n" + memory +
                                                 "\nexpected:\n" + expected);
                    if (failed == 0) {
                        CloseMVDB(db);
                        break;
                    }
                    ++counts->injected;
                    CheckReopened(db, expected, where, counts);
                } else {
                    if (failed == 0) {
                        counts->losses.push_back(where + ": does not open without a failure");
                        return;
                    }
                    ++counts->injected;
                    ++counts->refused;
                    MVDB_HANDLE again = OpenSound(where, counts);
                    if (again == MVDB_INVALID_HANDLE) return;
                    CheckReopened(again, expected, where, counts);
                }
                if (counts->losses.size() > 5) return;
            }
        }
    }

    // Runs the whole workload on a fresh database with `files` in place;
    // the digest at its end. The handle stays open in `*db` when asked.
    std::string RunWorkload(platform::FileSystem& files, MVDB_HANDLE* db = nullptr) {
        const std::vector<Step> steps = Workload();
        // The handle keeps the files it opened through `files`.
        platform::SetFilesForTesting(&files);
        MVDB_HANDLE h = OpenMVDB();
        if (h == MVDB_INVALID_HANDLE) {
            platform::SetFilesForTesting(&unflushed_);
            ADD_FAILURE() << "the workload's database does not open";
            return std::string();
        }
        std::vector<int32_t> r(8, 0);
        // Up to the clear, so that the database holds something of each kind.
        for (const Step& step : steps) {
            if (step.what == "ClearMediaInfo") break;
            EXPECT_GE(step.run(h, r), 0) << step.what;
        }
        const std::string digest = test::Digest(h);
        platform::SetFilesForTesting(&unflushed_);
        if (db != nullptr) {
            *db = h;
        } else {
            CloseMVDB(h);
        }
        return digest;
    }

    test::UnflushedFiles unflushed_;
    test::ScopedFiles scope_;
};

// The workload in four parts, each a test of its own, so that the parts
// run side by side and each stays well inside its time under the sanitizers.
constexpr size_t kWorkloadParts = 4;

// The journal keeps a tiny space: every commit after the first in a
// session starts it afresh, so a checkpoint runs inside the call.
class AllocationInWorkloadTest : public AllocationTest, public ::testing::WithParamInterface<size_t> {
protected:
    AllocationInWorkloadTest() { Journal::SetSpaceForTesting(256); }
    ~AllocationInWorkloadTest() override { Journal::SetSpaceForTesting(0); }
};

TEST_P(AllocationInWorkloadTest, EveryCallAnswersAnErrorWithMemoryAsItWasAndLosesNothing) {
    const size_t steps = Workload().size();
    const size_t part = GetParam();
    Counts counts;
    RunSteps(steps * part / kWorkloadParts, steps * (part + 1) / kWorkloadParts, &counts);
    counts.Print(
        ("calls, part " + std::to_string(part + 1) + " of " + std::to_string(kWorkloadParts)).c_str());
    for (const std::string& loss : counts.losses) ADD_FAILURE() << loss;
}

INSTANTIATE_TEST_SUITE_P(Parts, AllocationInWorkloadTest, ::testing::Range<size_t>(0, kWorkloadParts));

// An open that runs out of memory answers MVDB_INVALID_HANDLE and the next
// one holds everything. Each open is tried with one allocation failing, and
// with every one failing from it on, as tests of their own.
class AllocationInOpenTest : public AllocationTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Failing, AllocationInOpenTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FromOneOn" : "OneOnly");
                         });

// Of nothing (the open creates the database) ...
TEST_P(AllocationInOpenTest, AFreshOpenThatRunsOutOfMemoryLeavesTheNextToCreateTheDatabase) {
    Counts counts;
    MVDB_HANDLE db = OpenMVDB();
    ASSERT_NE(db, MVDB_INVALID_HANDLE);
    const std::string fresh = test::Digest(db);
    CloseMVDB(db);
    RunOpens("fresh open", {}, fresh, GetParam(), &counts);
    counts.Print("fresh opens");
    for (const std::string& loss : counts.losses) ADD_FAILURE() << loss;
}

// ... of a database closed cleanly ...
TEST_P(AllocationInOpenTest, AnOpenThatRunsOutOfMemoryLeavesTheNextToFindEverything) {
    Counts counts;
    const std::string full = RunWorkload(unflushed_);
    RunOpens("open", Save(), full, GetParam(), &counts);
    counts.Print("opens");
    for (const std::string& loss : counts.losses) ADD_FAILURE() << loss;
}

// ... and of one whose changes since its open are only in the journal: the
// power went before the close, and the main files hold only what the open
// flushed.
TEST_P(AllocationInOpenTest, AReplayThatRunsOutOfMemoryLeavesTheJournalToTheNextOpen) {
    Counts counts;
    test::RecordingFiles recording;
    MVDB_HANDLE open = MVDB_INVALID_HANDLE;
    const std::string crashed = RunWorkload(recording, &open);
    const std::vector<test::FileOp> ops = recording.Ops();
    CloseMVDB(open);
    test::DiskModel disk(ops);
    while (disk.Advance()) {
    }
    std::mt19937 random(1);
    const DiskState cut = disk.State(test::CrashKind::kPowerCut, random);
    ASSERT_EQ(cut.count(folder_ / format::kJournalFileName), 1u);
    RunOpens("open with a journal to replay", cut, crashed, GetParam(), &counts);
    counts.Print("replaying opens");
    for (const std::string& loss : counts.losses) ADD_FAILURE() << loss;
}

TEST_F(AllocationTest, ACloseThatRunsOutOfMemoryLosesNothing) {
    Counts counts;
    ++counts.calls;
    const std::string expected = RunWorkload(unflushed_);
    const DiskState closed = Save();
    for (const bool onwards : {false, true}) {
        for (uint64_t n = 1;; ++n) {
            const std::string where = "close allocation " + std::to_string(n) + (onwards ? " on" : "");
            // Changes in the journal that the close's checkpoint must take.
            Materialize(closed);
            MVDB_HANDLE db = OpenMVDB();
            ASSERT_NE(db, MVDB_INVALID_HANDLE);
            MediaInfo m = test::Media("at the close");
            ASSERT_GE(AddMediaInfo(db, &m), 0);
            const std::string memory = test::Digest(db);
            uint64_t failed;
            {
                test::FailingAllocations failing(n, onwards);
                CloseMVDB(db);
                failed = test::AllocationsFailed();
            }
            ++counts.runs;
            MVDB_HANDLE again = OpenSound(where, &counts);
            if (again != MVDB_INVALID_HANDLE) {
                if (test::Digest(again) != memory)
                    counts.losses.push_back(where + ": the reopened database differs");
                CloseMVDB(again);
            }
            if (failed == 0) break;
            ++counts.injected;
            if (counts.losses.size() > 5) break;
        }
    }
    (void)expected;
    counts.Print("closes");
    for (const std::string& loss : counts.losses) ADD_FAILURE() << loss;
}

}  // namespace
}  // namespace mvdb
