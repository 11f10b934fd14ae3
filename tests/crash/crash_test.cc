// Power cuts and failing disks: a scripted workload that makes every kind of
// change runs over a recording file layer; the disk is then rebuilt as a
// crash at each recorded operation would leave it (everything written;
// only what was flushed; a random part of the rest with the last write cut
// at a sector), and each state must open, hold every acknowledged change,
// show no change half done and pass the file check. The same workload runs
// with an I/O error, and with a full disk, from each operation on: a change
// answered as done must be on the disk, and a change answered as failed
// must leave memory as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "crash/database_state.h"
#include "crash/disk_model.h"
#include "crash/failing_files.h"
#include "crash/recording_files.h"
#include "format/journal_frame.h"
#include "frame/database_handle.h"
#include "storage/journal.h"
#include "storage/transaction.h"
#include "support/records.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

namespace fs = std::filesystem;

using test::Bytes;

// One change of the workload; its result is kept for later steps.
struct Step {
    const char* what;
    std::function<int32_t(MVDB_HANDLE, std::vector<int32_t>&)> run;
};

int32_t SetPiece(MVDB_HANDLE db, int32_t item, int32_t number, size_t size, char seed) {
    const std::string bytes = Bytes(size, seed);
    return SetAddInfo(db, item, number, static_cast<int32_t>(size), number, bytes.data());
}

// The bulk import as the tool runs it: one change around the catalogue's.
int32_t BulkImport(MVDB_HANDLE h, const ImportBatch& batch) {
    return FromHandle(h)->Change(
        [&](DatabaseHandle& db) {
            return db.catalogue().Import(batch, ImportMode::kAppend, nullptr, db.journal());
        },
        true);
}

// How many adds the long workload appends, and the journal space the crash
// tests give it: small, so that it starts afresh many times.
constexpr int kLongAdds = 24;

constexpr uint64_t kSmallJournal = 8 * 1024;

// Results: r[0] category A, r[1] category B, r[2] item 1, r[3] item 2 ...
std::vector<Step> Workload() {
    return {
        {"add category",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             CategoryInfo c = test::Category("Films", 0);
             return r[0] = AddCategoryInfo(db, &c);
         }},
        {"add subcategory",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             CategoryInfo c = test::Category("Old films", r[0]);
             return r[1] = AddCategoryInfo(db, &c);
         }},
        {"add item",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             MediaInfo m = test::Media("one", r[0]);
             return r[2] = AddMediaInfo(db, &m);
         }},
        {"add item in subcategory",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             MediaInfo m = test::Media("two", r[1]);
             return r[3] = AddMediaInfo(db, &m);
         }},
        {"put piece",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) { return SetPiece(db, r[2], 0, 700, 'a'); }},
        {"replace piece",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) { return SetPiece(db, r[2], 0, 1500, 'b'); }},
        {"second piece",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) { return SetPiece(db, r[3], 1, 300, 'c'); }},
        {"replace item",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             MediaInfo m = test::Media("one, renamed", r[0]);
             return ReplaceMediaInfo(db, r[2], &m);
         }},
        {"modify item",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             MediaInfo m{};
             m.recordIndex = r[3];
             m.categoryId = -1;
             m.propertyA = 42;
             return ModifyMediaInfo(db, &m);
         }},
        {"delete piece", [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelAddInfo(db, r[2], 0); }},
        {"add client",
         [](MVDB_HANDLE db, std::vector<int32_t>&) {
             ClientInfo c{};
             std::strcpy(c.clientName, "livingroom");
             return AddClientInfo(db, &c);
         }},
        {"add user",
         [](MVDB_HANDLE db, std::vector<int32_t>&) {
             DBAccount a{};
             std::strcpy(a.userName, "alice");
             std::strcpy(a.password, "pw");
             a.passwordLength = 2;
             a.userLevel = 3;
             return AddUser(db, &a);
         }},
        {"set account",
         [](MVDB_HANDLE db, std::vector<int32_t>&) {
             DBAccount a{};
             std::strcpy(a.userName, "admin");
             std::strcpy(a.password, "secret");
             return SetDBAccount(db, &a);
         }},
        {"delete item with piece",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelMediaInfo(db, r[3]); }},
        {"replace category",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             CategoryInfo c = test::Category("Movies", 0);
             return ReplaceCategoryInfo(db, r[0], &c);
         }},
        {"delete subcategory",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) { return DelCategoryInfo(db, r[1], 1); }},
        {"add item with piece",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             MediaInfo m = test::Media("three");
             r[4] = AddMediaInfo(db, &m);
             return r[4];
         }},
        {"its piece",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) { return SetPiece(db, r[4], 2, 2000, 'd'); }},
        {"clear media", [](MVDB_HANDLE db, std::vector<int32_t>&) { return ClearMediaInfo(db); }},
        {"bulk import after clear",
         [](MVDB_HANDLE db, std::vector<int32_t>&) {
             // Appended items go straight into the media file past its
             // count, over slots that frames from before the clear wrote.
             ImportBatch batch;
             for (const char* title : {"bulk a", "bulk b", "bulk c"})
                 batch.media.push_back(test::Media(title));
             ClientInfo c{};
             std::strcpy(c.clientName, "kitchen");
             batch.clients.push_back(c);
             return BulkImport(db, batch);
         }},
        {"add after clear",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) {
             MediaInfo m = test::Media("four");
             r[5] = AddMediaInfo(db, &m);
             return r[5];
         }},
        {"piece after clear",
         [](MVDB_HANDLE db, std::vector<int32_t>& r) { return SetPiece(db, r[5], 0, 100, 'e'); }},
        {"initialize", [](MVDB_HANDLE db, std::vector<int32_t>&) { return InitializeDB(db); }},
        {"add after initialize",
         [](MVDB_HANDLE db, std::vector<int32_t>&) {
             MediaInfo m = test::Media("five");
             return AddMediaInfo(db, &m);
         }},
    };
}

// The workload, then enough adds (each with a piece) to start the journal
// afresh several times over: frames written after a reset must replay as
// surely as the first.
std::vector<Step> LongWorkload() {
    std::vector<Step> steps = Workload();
    for (int i = 0; i < kLongAdds; ++i) {
        steps.push_back({"long add", [i](MVDB_HANDLE db, std::vector<int32_t>& r) {
                             MediaInfo m = test::Media(("long " + std::to_string(i)).c_str());
                             return r[6] = AddMediaInfo(db, &m);
                         }});
        steps.push_back({"its piece", [i](MVDB_HANDLE db, std::vector<int32_t>& r) {
                             return SetPiece(db, r[6], 0, 200, static_cast<char>('f' + i));
                         }});
    }
    return steps;
}

class CrashTest : public test::DatabaseTest {
protected:
    CrashTest() { Journal::SetSpaceForTesting(kSmallJournal); }
    ~CrashTest() override { Journal::SetSpaceForTesting(0); }

    // Empties the database's folders (not the lock folder) and writes `state`.
    void Materialize(const test::DiskState& state) {
        for (const std::string& folder : {folder_.path().string(), infoFolder()}) {
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder)) {
                // Only the database's files: the registry stand-in lives here too.
                if (entry.is_regular_file() && entry.path().filename().string().rfind("MVDB", 0) == 0) {
                    fs::remove(entry.path());
                }
            }
        }
        fs::create_directories(infoFolder());
        for (const auto& [path, content] : state) test::WriteFileBytes(path, content);
    }

    // Problems the file check finds in the closed database, one per line.
    std::string CheckFindings() {
        return test::CheckFindings({categoryFile(), mediaFile(), clientFile()}, infoFolder());
    }

    // Files left behind that no clean close leaves: the journal, temporaries.
    std::string Leftovers() {
        std::string left;
        if (fs::exists(folder_ / format::kJournalFileName)) left += "journal ";
        for (const auto& entry : fs::directory_iterator(infoFolder())) {
            if (format::IsTempInfoName(entry.path().filename().string()))
                left += entry.path().filename().string() + " ";
        }
        return left;
    }
};

// Whether an operation starts the journal afresh (writes its header), and how
// many times `ops` does.
bool IsJournalReset(const test::FileOp& op) {
    return op.kind == test::FileOp::Kind::kWrite && op.offset == 0 &&
           fs::path(op.path).filename() == format::kJournalFileName;
}

size_t JournalResets(const std::vector<test::FileOp>& ops) {
    return static_cast<size_t>(std::count_if(ops.begin(), ops.end(), IsJournalReset));
}

// Runs `steps` on a fresh database over `recording`: what a caller sees
// before the first and after each step, and how many operations were done
// when each returned.
void RecordWorkload(const std::vector<Step>& steps, test::RecordingFiles& recording,
                    std::vector<std::string>* snapshots, std::vector<size_t>* acknowledgedAt) {
    test::ScopedFiles scope(recording);
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    snapshots->push_back(test::Digest(db.get()));
    acknowledgedAt->push_back(recording.OpCount());
    std::vector<int32_t> results(8, 0);
    for (const Step& step : steps) {
        ASSERT_GE(step.run(db.get(), results), 0) << step.what;
        acknowledgedAt->push_back(recording.OpCount());
        snapshots->push_back(test::Digest(db.get()));
    }
}

TEST_F(CrashTest, EveryCrashStateOpensWithEveryAcknowledgedChangeAndNoHalfChange) {
    const std::vector<Step> steps = LongWorkload();
    test::RecordingFiles recording;
    std::vector<std::string> snapshots;  // snapshots[k]: after k steps
    std::vector<size_t> acknowledgedAt;  // operations done when step k returned
    ASSERT_NO_FATAL_FAILURE(RecordWorkload(steps, recording, &snapshots, &acknowledgedAt));
    const std::vector<test::FileOp> ops = recording.Ops();
    // The open's reset, then at least three more: frames after the second
    // reset are among the states below.
    ASSERT_GE(JournalResets(ops), 4u);
    // A fresh open of nothing is the state before the first step.
    const std::string opened = snapshots[0];

    test::UnflushedFiles unflushed;
    std::mt19937 random(20261210);
    size_t states = 0;
    std::vector<std::string> failures;
    test::DiskModel disk(ops);
    for (size_t boundary = 0; boundary <= ops.size(); disk.Advance(), ++boundary) {
        if (boundary % test::kSweepStride != 0) continue;
        // Steps acknowledged before this operation must all be there; the
        // one in flight is there whole or not at all.
        size_t done = 0;
        while (done + 1 < acknowledgedAt.size() && acknowledgedAt[done + 1] <= boundary) ++done;
        const bool inOpen = boundary < acknowledgedAt[0];
        for (test::CrashKind kind : {test::CrashKind::kKill, test::CrashKind::kPowerCut,
                                     test::CrashKind::kTornCut, test::CrashKind::kTornCut}) {
            Materialize(disk.State(kind, random));
            ++states;
            std::string digest;
            {
                test::ScopedFiles quick(unflushed);
                test::OpenDatabase db;
                if (!db.ok()) {
                    failures.push_back("op " + std::to_string(boundary) + ": does not open");
                    continue;
                }
                digest = test::Digest(db.get());
            }
            const bool matches = digest == snapshots[done] ||
                                 (done + 1 < snapshots.size() && digest == snapshots[done + 1]) ||
                                 (inOpen && digest == opened);
            if (!matches) {
                failures.push_back("op " + std::to_string(boundary) + " kind " +
                                   std::to_string(static_cast<int>(kind)) + " after step " +
                                   std::to_string(done) + ": state differs:\n" + digest + "\nexpected:\n" +
                                   snapshots[done]);
            }
            const std::string findings = CheckFindings();
            if (!findings.empty())
                failures.push_back("op " + std::to_string(boundary) + ": check: " + findings);
            const std::string left = Leftovers();
            if (!left.empty()) failures.push_back("op " + std::to_string(boundary) + ": left " + left);
        }
        if (failures.size() > 5) break;
    }
    RecordProperty("states", static_cast<int>(states));
    std::cout << "[ crash ] " << ops.size() << " operations, " << states << " states, " << failures.size()
              << " failures\n";
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// Runs the workload with `fault` from operation `at` on: every change
// answered as done survives a reopen on a sound disk, every change answered
// as failed left memory as it was. Returns a description of what broke.
std::string RunWithFault(test::RecordingFiles& files, test::Fault fault, size_t at, bool* faultHit,
                         const std::vector<Step>& steps = LongWorkload()) {
    std::string broken;
    std::string memory;
    {
        test::ScopedFiles scope(files);
        test::OpenDatabase db;
        if (!db.ok()) return "does not open";
        std::vector<int32_t> results(8, 0);
        files.InjectFault(fault, at);
        for (const Step& step : steps) {
            const std::string before = test::Digest(db.get());
            const int32_t rc = step.run(db.get(), results);
            if (rc == MVDB_ERR_WRITE && test::Digest(db.get()) != before) {
                broken += std::string(step.what) + " failed but changed memory; ";
            }
        }
        memory = test::Digest(db.get());
        *faultHit = files.OpCount() > 0;
        db.Close();
        files.ClearFault();
    }
    test::UnflushedFiles unflushed;
    test::ScopedFiles quick(unflushed);
    test::OpenDatabase db;
    if (!db.ok()) return broken + "does not reopen";
    if (test::Digest(db.get()) != memory) {
        broken += "reopened database differs from what the calls answered:\n" + test::Digest(db.get()) +
                  "\nmemory:\n" + memory;
    }
    return broken;
}

TEST_F(CrashTest, FailingWritesNeverLoseAnAcknowledgedChange) {
    // How many change operations the workload makes after the open.
    size_t total = 0;
    {
        test::RecordingFiles counting;
        bool hit = false;
        ASSERT_EQ(RunWithFault(counting, test::Fault::kIoError, SIZE_MAX, &hit), "");
        total = counting.OpCount();
    }
    size_t shortTotal = 0;
    {
        Materialize({});
        test::RecordingFiles counting;
        bool hit = false;
        ASSERT_EQ(RunWithFault(counting, test::Fault::kIoError, SIZE_MAX, &hit, Workload()), "");
        shortTotal = counting.OpCount();
    }
    Materialize({});
    size_t runs = 0;
    std::vector<std::string> failures;
    for (test::Fault fault : {test::Fault::kIoError, test::Fault::kDiskFull}) {
        for (size_t at = 0; at < total; ++at) {
            // Every operation of the first workload, which alone runs for
            // those; past it, where the long tail repeats one kind of
            // change (and starts the journal afresh), every sixth.
            const bool inTail = at >= shortTotal;
            if (inTail && (at - shortTotal) % (6 * test::kSweepStride) != 0) continue;
            Materialize({});
            test::RecordingFiles files;
            bool hit = false;
            const std::string broken = inTail ? RunWithFault(files, fault, at, &hit)
                                              : RunWithFault(files, fault, at, &hit, Workload());
            ++runs;
            if (!broken.empty()) {
                failures.push_back((fault == test::Fault::kIoError ? "EIO at " : "full disk at ") +
                                   std::to_string(at) + ": " + broken);
            }
            if (failures.size() > 5) break;
        }
    }
    std::cout << "[ faults ] " << runs << " runs, " << failures.size() << " failures\n";
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// The plans a failing open or close is tried with: each kind of operation
// failing once and from some point on, as an I/O error, and writes and
// creations as a full disk.
std::vector<test::FailurePlan> FailurePlans() {
    std::vector<test::FailurePlan> plans;
    for (test::OpKind kind : test::kAllOpKinds) {
        for (bool onwards : {false, true}) {
            plans.push_back({kind, 0, onwards, false, {}});
            if (kind == test::OpKind::kWrite || kind == test::OpKind::kCreate)
                plans.push_back({kind, 0, onwards, true, {}});
        }
    }
    return plans;
}

std::string PlanName(const test::FailurePlan& plan) {
    return std::string(test::OpKindName(plan.kind)) + " #" + std::to_string(plan.at) +
           (plan.onwards ? " on" : "") + (plan.diskFull ? " (disk full)" : " (EIO)");
}

// A power cut at a sample of the workload's boundaries (after every journal
// reset among them); each state is opened on a disk that fails one kind of
// operation (once, or from the Nth on), for every N the open reaches, then
// on a sound disk: the open that failed must have changed nothing that the
// sound one needs, and that one must hold every acknowledged change.
TEST_F(CrashTest, AnOpenThatFailsLosesNothingAndTheNextOpenRecoversEverything) {
    const std::vector<Step> steps = LongWorkload();
    test::RecordingFiles recording;
    std::vector<std::string> snapshots;  // snapshots[k]: after k steps
    std::vector<size_t> acknowledgedAt;  // operations done when step k returned
    ASSERT_NO_FATAL_FAILURE(RecordWorkload(steps, recording, &snapshots, &acknowledgedAt));
    const std::vector<test::FileOp> ops = recording.Ops();
    // Boundaries: every 23rd, and the ones right after each journal reset.
    std::vector<size_t> boundaries;
    for (size_t b = acknowledgedAt[0]; b <= ops.size(); b += 23 * test::kSweepStride) boundaries.push_back(b);
    for (size_t i = 0; i < ops.size(); ++i) {
        if (IsJournalReset(ops[i]) && i + 2 <= ops.size()) boundaries.push_back(i + 2);
    }
    std::sort(boundaries.begin(), boundaries.end());

    std::mt19937 random(20261211);
    test::DiskModel disk(ops);
    std::vector<std::string> failures;
    size_t opens = 0;
    size_t failedOpens = 0;
    for (const size_t boundary : boundaries) {
        while (disk.done() < boundary && disk.Advance()) {
        }
        size_t done = 0;
        while (done + 1 < acknowledgedAt.size() && acknowledgedAt[done + 1] <= boundary) ++done;
        const test::DiskState state = disk.State(test::CrashKind::kPowerCut, random);
        const auto expected = [&](const std::string& digest) {
            return digest == snapshots[done] ||
                   (done + 1 < snapshots.size() && digest == snapshots[done + 1]);
        };
        for (test::FailurePlan plan : FailurePlans()) {
            for (plan.at = 0;; ++plan.at) {
                Materialize(state);
                test::FailingFiles failing(plan);
                std::string digestWhileFailing;
                bool opened = false;
                {
                    test::ScopedFiles scope(failing);
                    test::OpenDatabase db;
                    opened = db.ok();
                    if (opened) digestWhileFailing = test::Digest(db.get());
                }
                ++opens;
                failedOpens += opened ? 0 : 1;
                const std::string where = "op " + std::to_string(boundary) + " " + PlanName(plan) + ": ";
                // An open that went through despite the failure shows a
                // state the database had.
                if (opened && !failing.Failed() && !expected(digestWhileFailing))
                    failures.push_back(where + "the open shows a wrong state:\n" + digestWhileFailing);
                std::string digest;
                {
                    test::UnflushedFiles sound;
                    test::ScopedFiles scope(sound);
                    test::OpenDatabase db;
                    if (!db.ok()) {
                        failures.push_back(where + "does not open on a sound disk after");
                    } else {
                        digest = test::Digest(db.get());
                    }
                }
                if (!digest.empty() && !expected(digest))
                    failures.push_back(where + "lost or half-made changes after step " +
                                       std::to_string(done) + ":\n" + digest + "\nexpected:\n" +
                                       snapshots[done]);
                if (const std::string findings = CheckFindings(); !findings.empty())
                    failures.push_back(where + "check: " + findings);
                // Every operation of the kind the open asks for has been failed.
                if (!failing.Failed() || failures.size() > 5) break;
            }
            if (failures.size() > 5) break;
        }
        if (failures.size() > 5) break;
    }
    std::cout << "[ failing opens ] " << boundaries.size() << " states, " << opens << " opens, "
              << failedOpens << " refused, " << failures.size() << " failures\n";
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// A close whose checkpoint fails (each kind of operation, once and from the
// Nth on) keeps the journal, and the next open holds every change.
TEST_F(CrashTest, ACloseThatFailsLosesNothing) {
    const std::vector<Step> steps = LongWorkload();
    std::vector<std::string> failures;
    size_t closes = 0;
    for (test::FailurePlan plan : FailurePlans()) {
        for (plan.at = 0;; ++plan.at) {
            Materialize({});
            std::string memory;
            test::FailingFiles failing(plan);
            failing.Arm(false);
            {
                test::ScopedFiles scope(failing);
                test::OpenDatabase db;
                ASSERT_TRUE(db.ok());
                std::vector<int32_t> results(8, 0);
                // The first part of the workload, then the disk starts failing.
                for (size_t i = 0; i < 30 && i < steps.size(); ++i)
                    ASSERT_GE(steps[i].run(db.get(), results), 0);
                memory = test::Digest(db.get());
                failing.Arm(true);
                db.Close();
            }
            ++closes;
            std::string digest;
            {
                test::UnflushedFiles sound;
                test::ScopedFiles scope(sound);
                test::OpenDatabase db;
                if (db.ok()) digest = test::Digest(db.get());
            }
            if (digest != memory)
                failures.push_back("close with " + PlanName(plan) + ": the reopened database differs:\n" +
                                   digest + "\nmemory:\n" + memory);
            if (const std::string findings = CheckFindings(); !findings.empty())
                failures.push_back("close with " + PlanName(plan) + ": check: " + findings);
            if (!failing.Failed() || failures.size() > 5) break;
        }
        if (failures.size() > 5) break;
    }
    std::cout << "[ failing closes ] " << closes << " closes, " << failures.size() << " failures\n";
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

// A piece whose name a folder holds: the change that would put it there is
// refused before it counts, and memory stays as it was. A frame that finds
// the folder only at its replay keeps the piece's bytes beside the name, and
// opens and later changes go on.
TEST_F(CrashTest, APieceThatCannotTakeItsPlaceIsRefusedOrKeptAndNeverStopsTheJournal) {
    const std::string piece = Bytes(700, 'q');
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo m = test::Media("item");
        ASSERT_EQ(AddMediaInfo(db.get(), &m), 20);
        fs::create_directories(infoPath("MVDB20-0.dat"));
        const std::string before = test::Digest(db.get());
        EXPECT_EQ(SetAddInfo(db.get(), 20, 0, 700, 0, piece.data()), MVDB_ERR_WRITE);
        EXPECT_EQ(test::Digest(db.get()), before);
        fs::remove(infoPath("MVDB20-0.dat"));
        ASSERT_EQ(SetAddInfo(db.get(), 20, 1, 700, 1, piece.data()), 0);
    }
    EXPECT_EQ(Leftovers(), "");

    // The same change recorded, then cut off before its rename.
    Materialize({});
    test::RecordingFiles recording;
    {
        test::ScopedFiles scope(recording);
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        MediaInfo m = test::Media("item");
        ASSERT_EQ(AddMediaInfo(db.get(), &m), 20);
        ASSERT_EQ(SetAddInfo(db.get(), 20, 0, 700, 0, piece.data()), 0);
    }
    const std::vector<test::FileOp> ops = recording.Ops();
    size_t rename = 0;
    while (rename < ops.size() && ops[rename].kind != test::FileOp::Kind::kRename) ++rename;
    ASSERT_LT(rename, ops.size());
    test::DiskModel disk(ops);
    while (disk.done() < rename && disk.Advance()) {
    }
    std::mt19937 random(1);
    Materialize(disk.State(test::CrashKind::kKill, random));
    fs::create_directories(infoPath("MVDB20-0.dat"));
    for (int open = 0; open < 2; ++open) {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok()) << "open " << open;
        int32_t size = 0;
        int32_t type = 0;
        EXPECT_EQ(GetAddInfoType(db.get(), 20, 0, &size, &type), MVDB_ERR_NOT_FOUND);
        MediaInfo m = test::Media("later");
        EXPECT_GE(AddMediaInfo(db.get(), &m), 0);
    }
    EXPECT_EQ(test::ReadFileBytes(infoPath("MVDB20-0.dat.unplaced")), piece);
    EXPECT_EQ(Leftovers(), "");
}

// A block of the media file that cannot be read after the open: its items
// answer an error (never an empty record), changes are refused, and once
// the disk answers again everything reads and changes as before.
TEST_F(CrashTest, ABlockThatCannotBeReadAnswersAnErrorUntilItCanBe) {
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        ImportBatch batch;
        for (int i = 0; i < 3000; ++i) batch.media.push_back(test::Media("item " + std::to_string(i)));
        ASSERT_EQ(BulkImport(db.get(), batch), 0);
    }
    test::FailingFiles failing({test::OpKind::kRead, 0, true, false, "MVDBMF"});
    failing.Arm(false);
    test::ScopedFiles scope(failing);
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    failing.Arm(true);
    MediaInfo m{};
    EXPECT_EQ(GetMediaInfo(db.get(), 2500, &m), MVDB_ERR_SHORT_READ);
    MediaInfo added = test::Media("added");
    EXPECT_EQ(AddMediaInfo(db.get(), &added), MVDB_ERR_WRITE);
    EXPECT_EQ(GetMediaCount(db.get()), 3020);
    failing.Arm(false);
    ASSERT_EQ(GetMediaInfo(db.get(), 2500, &m), 0);
    EXPECT_STREQ(m.title, "item 2480");
    EXPECT_EQ(AddMediaInfo(db.get(), &added), 3020);
}

}  // namespace
}  // namespace mvdb
