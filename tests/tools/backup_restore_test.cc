// `mvdb backup` against a writer that keeps changing the database, and
// `mvdb restore` of what it wrote.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "crash/database_state.h"
#include "storage/journal.h"
#include "support/records.h"
#include "support/substitute_files.h"
#include "support/temp_folder.h"
#include "support/test_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

namespace fs = std::filesystem;

constexpr int kChanges = 1000;
constexpr int kBackups = 10;

// Change `k` of the writer's run: adds, replaces and deletes of items, info
// pieces set and removed. The same from the same start, so a clean run
// reaches the writer's states one by one.
void ApplyChange(MVDB_HANDLE db, int k, std::vector<int32_t>* items) {
    const uint32_t r = (static_cast<uint32_t>(k) * 2654435761u) >> 8;
    if (items->empty() || k % 4 == 0) {
        MediaInfo item = Media("item " + std::to_string(k));
        const int32_t index = AddMediaInfo(db, &item);
        if (index >= 0) items->push_back(index);
        return;
    }
    const size_t at = r % items->size();
    const int32_t index = (*items)[at];
    // Two numbers only, so that a removal mostly finds a piece to remove.
    const int32_t number = static_cast<int32_t>(r % 2);
    if (k % 4 == 1) {
        MediaInfo item{};
        if (GetMediaInfo(db, index, &item) != 0) return;
        std::snprintf(item.title, sizeof item.title, "replaced %d", k);
        ReplaceMediaInfo(db, index, &item);
    } else if (k % 4 == 2 && r % 3 == 0) {
        DelMediaInfo(db, index);
        items->erase(items->begin() + static_cast<std::ptrdiff_t>(at));
    } else if (k % 4 == 2) {
        const std::string piece = Bytes(16 + r % 300, static_cast<char>(k));
        SetAddInfo(db, index, number, static_cast<int32_t>(piece.size()), number, piece.data());
    } else {
        DelAddInfo(db, index, number);
    }
}

size_t CountLines(const std::string& path) {
    const std::string text = ReadFileBytes(path);
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

void AppendLine(const std::string& path) {
    std::ofstream out(path, std::ios::app);
    out << "\n";
}

class BackupRestoreTest : public DatabaseTest {
protected:
    ~BackupRestoreTest() override { Journal::SetSpaceForTesting(0); }

    // The database the registry file at `registry` names, as a caller sees it.
    static std::string DigestThrough(const std::string& registry) {
        const char* own = std::getenv("MVDB_REGISTRY");
        const std::string saved = own ? own : "";
        ::setenv("MVDB_REGISTRY", registry.c_str(), 1);
        std::string digest;
        {
            OpenDatabase db;
            if (db.ok()) digest = Digest(db.get());
        }
        ::setenv("MVDB_REGISTRY", saved.c_str(), 1);
        return digest;
    }

    std::string backupFolder(int i) const {
        return (folder_.path() / ("backup-" + std::to_string(i))).string();
    }
};

TEST_F(BackupRestoreTest, EveryBackupTakenBesideABusyWriterIsOneStateTheWriterAcknowledged) {
    const std::string acks = (folder_.path() / "acks").string();
    const std::string started = (folder_.path() / "started").string();
    {
        OpenDatabase db;  // a new database, with its defaults
        ASSERT_TRUE(db.ok());
    }
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Unflushed, with a small journal started afresh many times: the
        // writer's speed and its checkpoints, not its durability, are what
        // the backups meet.
        UnflushedFiles unflushed;
        ScopedFiles scope(unflushed);
        Journal::SetSpaceForTesting(32 << 10);
        const int log = ::open(acks.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        const MVDB_HANDLE db = OpenMVDB();
        if (log < 0 || db == MVDB_INVALID_HANDLE || db == nullptr) ::_exit(3);
        std::vector<int32_t> items;
        for (int k = 0; k < kChanges; ++k) {
            // A tenth of the changes for each backup, made while it runs.
            if (k % (kChanges / kBackups) == 0) {
                while (CountLines(started) < static_cast<size_t>(k / (kChanges / kBackups)) + 1)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ApplyChange(db, k, &items);
            const std::string line = std::to_string(k) + "\n";
            if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ::_exit(4);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        CloseMVDB(db);
        ::_exit(0);
    }

    // Each backup starts after another tenth of the changes, and the writer
    // makes the next tenth while it runs; the states a backup may hold lie
    // between the acknowledgements before and after it.
    struct Taken {
        size_t acknowledgedBefore;
        size_t acknowledgedAfter;
    };
    std::vector<Taken> taken;
    for (int i = 0; i < kBackups; ++i) {
        while (CountLines(acks) < static_cast<size_t>(i * kChanges / kBackups))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const size_t before = CountLines(acks);
        AppendLine(started);
        const ToolRun run = RunTool({"backup", backupFolder(i)});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        taken.push_back({before, CountLines(acks)});
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const Taken& backup : taken)
        EXPECT_LT(backup.acknowledgedBefore, backup.acknowledgedAfter) << "no change met a backup";

    // The clean run: the state after each change, from the same start.
    std::map<std::string, std::set<int>> states;
    {
        const fs::path clean = folder_.path() / "clean";
        fs::create_directories(clean);
        registry_.Set({std::map<std::string, RegistryValue>{{"DBCATEGORY", (clean / "MVDBCAT.db").string()},
                                                            {"DBMEDIA", (clean / "MVDBMF.db").string()},
                                                            {"DBHOST", (clean / "MVDBCLT.db").string()},
                                                            {"DBINFODIR", (clean / "Info").string()}},
                       std::map<std::string, RegistryValue>{{"HostName", std::string("mediaserver")}}});
        UnflushedFiles unflushed;
        ScopedFiles scope(unflushed);
        OpenDatabase db;
        ASSERT_TRUE(db.ok());
        states[Digest(db.get())].insert(-1);
        std::vector<int32_t> items;
        for (int k = 0; k < kChanges; ++k) {
            ApplyChange(db.get(), k, &items);
            states[Digest(db.get())].insert(k);
        }
    }

    for (int i = 0; i < kBackups; ++i) {
        SCOPED_TRACE("backup " + std::to_string(i));
        const ToolRun check = RunTool({"--data-dir", backupFolder(i), "check"});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        const std::string digest = DigestThrough((fs::path(backupFolder(i)) / "mvdb.reg").string());
        ASSERT_FALSE(digest.empty()) << "the backup does not open";
        const auto state = states.find(digest);
        ASSERT_NE(state, states.end()) << "the backup is no state the writer had:\n" << digest;
        // Change k is acknowledged as line k+1; the backup cannot be older
        // than what was acknowledged before it began, nor newer than the
        // change after the last one acknowledged when it ended.
        const bool inTime = std::any_of(state->second.begin(), state->second.end(), [&](int k) {
            return k + 1 >= static_cast<int>(taken[i].acknowledgedBefore) &&
                   k + 1 <= static_cast<int>(taken[i].acknowledgedAfter) + 1;
        });
        EXPECT_TRUE(inTime) << "acknowledged " << taken[i].acknowledgedBefore << " before, "
                            << taken[i].acknowledgedAfter << " after; states " << *state->second.begin();
    }
}

TEST_F(BackupRestoreTest, ABackupRefusesAFolderThatHoldsSomething) {
    {
        OpenDatabase db;
        ASSERT_TRUE(db.ok());
    }
    fs::create_directories(backupFolder(0));
    WriteFileBytes((fs::path(backupFolder(0)) / "note.txt").string(), "mine");
    const ToolRun run = RunTool({"backup", backupFolder(0)});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is not empty"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFileBytes((fs::path(backupFolder(0)) / "note.txt").string()), "mine");
}

TEST_F(BackupRestoreTest, ARestoredBackupIsTheDatabaseAndTheReplacedFilesAreKeptBeside) {
    {
        OpenDatabase db;
        ASSERT_TRUE(db.ok());
        std::vector<int32_t> items;
        for (int k = 0; k < 40; ++k) ApplyChange(db.get(), k, &items);
    }
    ASSERT_EQ(RunTool({"backup", backupFolder(0)}).exitCode, 0);
    const ToolRun backupExport = RunTool({"--data-dir", backupFolder(0), "export", "--with-info"});
    ASSERT_EQ(backupExport.exitCode, 0) << backupExport.err;
    const std::string backedUp = DigestThrough((fs::path(backupFolder(0)) / "mvdb.reg").string());
    {
        OpenDatabase db;
        ASSERT_TRUE(db.ok());
        std::vector<int32_t> items;
        for (int k = 100; k < 120; ++k) ApplyChange(db.get(), k, &items);
        // Refused while another program holds the database.
        const ToolRun refused = RunTool({"restore", backupFolder(0)});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_NE(refused.err.find("open in another program"), std::string::npos) << refused.err;
    }
    const std::string replacedExport = RunTool({"export", "--with-info"}).out;
    ASSERT_NE(replacedExport, backupExport.out);

    const ToolRun restore = RunTool({"restore", backupFolder(0)});
    ASSERT_EQ(restore.exitCode, 0) << restore.out << restore.err;
    EXPECT_EQ(RunTool({"export", "--with-info"}).out, backupExport.out);
    EXPECT_EQ(RunTool({"check"}).exitCode, 0);
    {
        OpenDatabase db;
        ASSERT_TRUE(db.ok());
        EXPECT_EQ(Digest(db.get()), backedUp);
    }
    // What was replaced is kept beside, and is the database it was.
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".before-restore-") != std::string::npos) kept.push_back(name);
    }
    ASSERT_EQ(kept.size(), 4u);
    const std::string suffix = kept.front().substr(kept.front().find(".before-restore-"));
    const fs::path aside = folder_.path() / "aside";
    fs::create_directories(aside);
    for (const char* name : {"MVDBCAT.db", "MVDBMF.db", "MVDBCLT.db", "Info"})
        fs::rename(folder_.path() / (std::string(name) + suffix), aside / name);
    EXPECT_EQ(RunTool({"--data-dir", aside.string(), "export", "--with-info"}).out, replacedExport);
}

}  // namespace
}  // namespace mvdb::test
