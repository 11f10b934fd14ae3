// --data-dir on POSIX: a database in a folder of the caller's choice, with
// the host settings of the caller's registry, made only when asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "support/test_database.h"
#include "tools/tool_runner.h"

// posix_spawn below is handed this process's environment through environ, so the TMPDIR set just
// before the spawn is the one the child sees.
extern char** environ;

namespace mvdb::test {
namespace {

using nlohmann::json;

// Each test points the tool at dataDir() with --data-dir and checks what the tool did or did not
// make there, and what it left in the caller's own files.
class DataDirTest : public DatabaseTest {
protected:
    // Two levels below folder_, and neither level exists at the start, so a command that makes the
    // folder has to make the missing parent "fresh" as well.
    std::string dataDir() const { return (folder_.path() / "fresh" / "Data").string(); }

    // The registry files the tool made in `folder`, which it uses as TMPDIR.
    static std::vector<std::string> RegistryFilesIn(const std::filesystem::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // rfind with position 0 can only match at the start, so this is a prefix test; only
            // the folder's direct entries are looked at, not subfolders.
            if (entry.path().filename().string().rfind("mvdb-registry-", 0) == 0)
                found.push_back(entry.path().string());
        }
        return found;
    }
};

TEST_F(DataDirTest, CreatesTheFolderAndSeedsANewDatabaseThereWhenAsked) {
    // Snapshot of the caller's registry bytes, compared at the end to show that seeding a database
    // elsewhere wrote nothing into it.
    const std::string registryBefore = ReadFileBytes(folder_ / "registry.reg");
    const json status = RunToolJson({"--data-dir", dataDir(), "--create", "status"});
    EXPECT_EQ(status["locations"]["origin"], "--data-dir " + dataDir());
    EXPECT_EQ(status["locations"]["categoryFile"], dataDir() + "/MVDBCAT.db");
    EXPECT_EQ(status["locations"]["infoFolder"], dataDir() + "/Info");
    // The new database is seeded: 2 live categories and 20 live media items, without any import.
    EXPECT_EQ(status["counts"]["categories"]["live"], 2);
    EXPECT_EQ(status["counts"]["media"]["live"], 20);
    for (const char* name : {"MVDBCAT.db", "MVDBMF.db", "MVDBCLT.db", "Info"}) {
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dataDir()) / name)) << name;
    }
    // The configured database and the caller's registry are left alone.
    EXPECT_FALSE(std::filesystem::exists(categoryFile()));
    EXPECT_EQ(ReadFileBytes(folder_ / "registry.reg"), registryBefore);
    // The option may follow the command, as --json may.
    EXPECT_EQ(RunToolJson({"categories", "--data-dir", dataDir()})["categories"].size(), 2u);
}

TEST_F(DataDirTest, KeepsTheHostNameAndChannelCountOfTheCallersRegistry) {
    // With DefaultChannels set to 2 in the caller's settings, the test expects only two seeded
    // items, S-Video and Composite, so the added item gets index 2 and is listed third.
    UseFolder({{"DefaultChannels", uint32_t{2}}});
    ASSERT_EQ(RunToolJson({"--data-dir", dataDir(), "--create", "add-media", "--title", "T", "--location",
                           "L"})["index"],
              2);
    const json items = RunToolJson({"--data-dir", dataDir(), "media"})["items"];
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]["title"], "S-Video");
    EXPECT_EQ(items[1]["title"], "Composite");
    // The host name is not given on the command line; the added item takes it from the caller's
    // registry.
    EXPECT_EQ(items[2]["hostName"], "mediaserver");
    EXPECT_EQ(RunToolJson({"--data-dir", dataDir(), "status"})["hostName"], "mediaserver");
}

TEST_F(DataDirTest, WithoutACallersRegistryTheHostIsUnnamed) {
    ::unsetenv("MVDB_REGISTRY");
    // `init --yes` makes the database without --create and reports 2 categories; with no registry
    // to read, the host name stays empty while the 20 items are still seeded.
    const json status = RunToolJson({"--data-dir", dataDir(), "init", "--yes"});
    ASSERT_EQ(status["categories"], 2);
    EXPECT_EQ(RunToolJson({"--data-dir", dataDir(), "status"})["hostName"], "");
    EXPECT_EQ(RunToolJson({"--data-dir", dataDir(), "status"})["counts"]["media"]["live"], 20);
}

TEST_F(DataDirTest, LeavesNoRegistryFileBehind) {
    const std::filesystem::path scratch = folder_.path() / "tmp";
    std::filesystem::create_directories(scratch);
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", scratch.c_str(), 1);
    // The tool is expected to make its temporary registry file in TMPDIR, which is now the empty
    // scratch folder, so anything left there afterwards is its own.
    const int exitCode = RunTool({"--data-dir", dataDir(), "--create", "status"}).exitCode;
    const std::vector<std::string> left = RegistryFilesIn(scratch);
    savedTmp.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", savedTmp.c_str(), 1);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(left, std::vector<std::string>{});
}

// Ctrl+C while the command runs (here: `import -` waiting for its input)
// removes the registry file it made, and ends the command as SIGINT does.
TEST_F(DataDirTest, AnInterruptedCommandLeavesNoRegistryFileBehind) {
    // `import -` needs a database to import into, so one is made first.
    ASSERT_EQ(RunTool({"--data-dir", dataDir(), "init", "--yes"}).exitCode, 0);
    const std::filesystem::path scratch = folder_.path() / "tmp";
    std::filesystem::create_directories(scratch);
    const std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", scratch.c_str(), 1);
    // The child reads input[0] as standard input, and the parent holds input[1] open, so `import
    // -` blocks waiting for data until the signal arrives.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    // The child's standard output goes to /dev/null, so nothing it prints can block on a full
    // pipe.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string dir = dataDir();
    std::vector<char*> argv = {
        const_cast<char*>(MVDB_TOOL_PATH), const_cast<char*>("--data-dir"), const_cast<char*>(dir.c_str()),
        const_cast<char*>("import"),       const_cast<char*>("-"),          nullptr};
    pid_t child = 0;
    // posix_spawn returns an error number rather than setting errno, so 0 is the only success
    // value.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // TMPDIR is restored as soon as the child exists, because the child received its own copy of
    // the environment at the spawn.
    savedTmp.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", savedTmp.c_str(), 1);
    ::close(input[0]);
    ASSERT_EQ(spawned, 0);
    // The file exists while the command waits for its input.
    bool made = false;
    // The loop polls at most 2000 times, 10 ms apart, so it gives the child up to about 20 seconds
    // to make its registry file before the signal is sent anyway.
    for (int waited = 0; !made && waited < 2000; ++waited) {
        made = !RegistryFilesIn(scratch).empty();
        if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(child, SIGINT);
    ::close(input[1]);
    // By now the child has received SIGINT and its input's write end is closed, so waitpid returns
    // whether the signal ends the child or the end of input does.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(made);
    // A normal exit after cleaning up would fail this check; the tool has to end by SIGINT itself,
    // as the shell expects.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(RegistryFilesIn(scratch), std::vector<std::string>{});
}

TEST_F(DataDirTest, ReadingCommandsDoNotCreateTheFolder) {
    // Exit status 2 for a folder that does not exist, and `check` must not make it while failing.
    EXPECT_EQ(RunTool({"--data-dir", dataDir(), "check"}).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(dataDir()));
}

// A mistyped folder must not become a new, empty database: only `init` or
// --create makes one.
TEST_F(DataDirTest, NeverCreatesADatabaseUnasked) {
    std::filesystem::create_directories(folder_.path() / "empty");
    const std::string empty = (folder_.path() / "empty").string();
    // Both a missing folder and an existing empty one are tried, with reading and writing commands
    // alike.
    for (const std::string& folder : {dataDir(), empty}) {
        for (const std::vector<std::string>& command : {std::vector<std::string>{"status"},
                                                        {"categories"},
                                                        {"add-media", "--title", "T", "--location", "L"}}) {
            std::vector<std::string> args = {"--data-dir", folder};
            args.insert(args.end(), command.begin(), command.end());
            const ToolRun run = RunTool(args);
            EXPECT_EQ(run.exitCode, 2) << folder << " " << command[0];
            // Each refusal tells the user how to make a database: `init` or --create.
            EXPECT_NE(run.err.find("init` or add --create"), std::string::npos) << run.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dataDir()));
    // The existing empty folder stays empty, so no database file was started in it either.
    EXPECT_TRUE(std::filesystem::is_empty(empty));
    // init makes it.
    EXPECT_EQ(RunToolJson({"--data-dir", dataDir(), "init", "--yes"})["categories"], 2);
    EXPECT_EQ(RunToolJson({"--data-dir", dataDir(), "status"})["counts"]["categories"]["live"], 2);
}

// A change the library could only keep in memory is refused, naming what
// cannot be written; it never reports success.
TEST_F(DataDirTest, AFolderThatCannotBeWrittenIsNamedAndNothingIsAdded) {
    // Not even root can make files in /proc.
    const ToolRun proc = RunTool(
        {"--data-dir", "/proc/self/fdinfo", "--create", "add-media", "--title", "T", "--location", "L"});
    // Status 1, and no "added" on standard output: the change is refused rather than kept only in
    // memory.
    EXPECT_EQ(proc.exitCode, 1);
    EXPECT_EQ(proc.out.find("added"), std::string::npos) << proc.out;
    EXPECT_NE(proc.err.find("the data folder /proc/self/fdinfo cannot be written"), std::string::npos)
        << proc.err;
    // The message must not put the failure down to another program.
    EXPECT_EQ(proc.err.find("another program"), std::string::npos) << proc.err;

    // The /proc case above works for every user; the permission-bit cases below only work for
    // users other than root.
    if (::geteuid() == 0) GTEST_SKIP() << "permission bits do not stop root";
    ASSERT_EQ(RunTool({"--data-dir", dataDir(), "init", "--yes"}).exitCode, 0);
    const std::string media = dataDir() + "/MVDBMF.db";
    const std::string before = ReadFileBytes(media);
    ::chmod(media.c_str(), 0444);
    // With MVDBMF.db made read-only, the message names that file.
    const ToolRun file = RunTool({"--data-dir", dataDir(), "add-media", "--title", "T", "--location", "L"});
    EXPECT_EQ(file.exitCode, 1);
    EXPECT_NE(file.err.find("the database file " + media + " cannot be written"), std::string::npos)
        << file.err;
    ::chmod(media.c_str(), 0644);
    ::chmod(dataDir().c_str(), 0555);
    // With the file writable again but the folder read-only, the message has to name the folder
    // instead.
    const ToolRun folder = RunTool({"--data-dir", dataDir(), "add-media", "--title", "T", "--location", "L"});
    ::chmod(dataDir().c_str(), 0755);
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_NE(folder.err.find("the data folder " + dataDir() + " cannot be written"), std::string::npos)
        << folder.err;
    // Neither refused change altered the media file.
    EXPECT_EQ(ReadFileBytes(media), before);
}

TEST_F(DataDirTest, ALockFolderThatCannotBeUsedIsNamed) {
    ASSERT_EQ(RunTool({"--data-dir", dataDir(), "init", "--yes"}).exitCode, 0);
    const std::string saved = std::getenv("MVDB_LOCK_DIR") ? std::getenv("MVDB_LOCK_DIR") : "";
    // Below a file: no one can make that folder.
    ::setenv("MVDB_LOCK_DIR", "/dev/null/mvdb-locks", 1);
    const ToolRun change = RunTool({"--data-dir", dataDir(), "add-media", "--title", "T", "--location", "L"});
    const ToolRun status = RunTool({"--data-dir", dataDir(), "status"});
    saved.empty() ? ::unsetenv("MVDB_LOCK_DIR") : ::setenv("MVDB_LOCK_DIR", saved.c_str(), 1);
    EXPECT_EQ(change.exitCode, 1);
    EXPECT_NE(change.err.find("the lock folder /dev/null/mvdb-locks"), std::string::npos) << change.err;
    // A lock folder that cannot be made is reported as such, not as another program holding a
    // lock.
    EXPECT_EQ(change.err.find("another program"), std::string::npos) << change.err;
    // Reading takes no lock, so the lock folder does not matter to it.
    EXPECT_EQ(status.exitCode, 0) << status.err;
}

TEST_F(DataDirTest, RefusesAFolderTooLongForTheLibrarysPaths) {
    // Folder name of 250 characters, plus the temporary folder's path in front of it; the test
    // expects the tool to call this too long.
    const std::string deep = (folder_.path() / std::string(250, 'd')).string();
    const ToolRun run = RunTool({"--data-dir", deep, "--create", "status"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("too long"), std::string::npos) << run.err;
    // The refusal comes before anything is made: --create does not make the too-long folder.
    EXPECT_FALSE(std::filesystem::exists(deep));
}

}  // namespace
}  // namespace mvdb::test
