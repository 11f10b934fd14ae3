// The reading commands only read: under strace they open no file for
// writing, create, remove, rename or lock nothing; they work for a user who
// may only read the files; and `check` beside a writer that keeps changing
// the database finds nothing, since it reads the state the journal makes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "support/temp_folder.h"
#include "tools/sample_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every command that only reads, on the sample database.
const std::vector<std::vector<std::string>> kReadCommands = {
    {"status"},
    {"status", "--json"},
    {"categories"},
    {"categories", "--json"},
    {"media"},
    {"media", "--json"},
    {"media", "--find", "night"},
    {"clients"},
    {"users", "--json"},
    {"info", "21"},
    {"info", "21", "3", "--out", "-"},
    {"check"},
    {"check", "--json"},
    {"export"},
    {"--readonly", "media"},
};

std::string Quoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs `prefix` + the tool + `args` through the shell; the exit status.
int RunThrough(const std::string& prefix, const std::vector<std::string>& args, const std::string& out) {
    std::string command = prefix + " " + Quoted(MVDB_TOOL_PATH);
    for (const std::string& arg : args) command += " " + Quoted(arg);
    command += " >" + Quoted(out) + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The system calls of a trace that change a file or lock one.
std::vector<std::string> WritingCalls(const std::string& trace) {
    static const std::regex kWriting(
        R"((open|openat|openat2)\(.*(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC))"
        R"(|\b(creat|unlink|unlinkat|rename|renameat|renameat2|mkdir|mkdirat|rmdir|truncate|ftruncate|link|symlink)\()"
        R"(|\bflock\()"
        R"(|fcntl\(.*F_(OFD_)?SETLKW?)");
    std::vector<std::string> found;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, kWriting)) found.push_back(line);
    }
    return found;
}

class ReadOnlyTest : public SampleDatabaseTest {};

int32_t AddCategory(MVDB_HANDLE db, int32_t parent, const char* name) {
    CategoryInfo info{};
    info.recordSize = sizeof info;
    info.parentId = parent;
    std::snprintf(info.categoryName, sizeof info.categoryName, "%s", name);
    return AddCategoryInfo(db, &info);
}

TEST_F(ReadOnlyTest, ReadCommandsNeitherWriteNorCreateNorLockUnderStrace) {
    if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
    // A journal with a change in it, as a server leaves it while it runs.
    OpenDatabase server;
    ASSERT_TRUE(server.ok());
    ASSERT_GE(AddCategory(server.get(), Sample::kFilms, "Pending"), 0);
    const TempFolder scratch;
    for (const auto& args : kReadCommands) {
        const std::string trace = (fs::path(scratch.path()) / "trace").string();
        const std::string out = (fs::path(scratch.path()) / "out").string();
        // LeakSanitizer cannot run under a tracer and would fail the command
        // in the sanitizer build: leaks are the other runs' business.
        const int status = RunThrough(
            "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=%file,%desc -o " + Quoted(trace), args, out);
        EXPECT_EQ(status, 0) << args[0] << ": " << ReadFile(out);
        const std::vector<std::string> calls = WritingCalls(ReadFile(trace));
        EXPECT_TRUE(calls.empty()) << args[0] << " wrote or locked:\n" << calls.front();
    }
    // The server still holds the database and goes on changing it.
    EXPECT_GE(AddCategory(server.get(), Sample::kFilms, "After"), 0);
}

TEST_F(ReadOnlyTest, ReadCommandsWorkForAUserWhoMayOnlyReadTheFiles) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
    if (std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "setpriv is not installed";
    // Everything readable by anyone, writable by root alone.
    for (const fs::path& path : {fs::path(categoryFile()).parent_path(), fs::path(infoFolder())})
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(categoryFile()).parent_path())) {
        if (entry.is_regular_file())
            fs::permissions(entry.path(), fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);
    }
    if (const char* registry = std::getenv("MVDB_REGISTRY"))
        fs::permissions(registry, fs::perms::others_read, fs::perm_options::add);
    std::vector<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(categoryFile()).parent_path()))
        before.push_back(entry.path().string());

    const std::string out = "/tmp/mvdb-read-only-user-" + std::to_string(::getpid());
    for (const auto& args : kReadCommands) {
        const int status = RunThrough("setpriv --reuid=65534 --regid=65534 --clear-groups", args, out);
        EXPECT_EQ(status, 0) << args[0] << ": " << ReadFile(out);
    }
    // A change is refused, and nothing was left behind.
    EXPECT_NE(RunThrough("setpriv --reuid=65534 --regid=65534 --clear-groups",
                         {"add-category", "X", "--parent", "0"}, out),
              0);
    std::filesystem::remove(out);
    std::vector<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(categoryFile()).parent_path()))
        after.push_back(entry.path().string());
    EXPECT_EQ(after, before);
}

// A server that keeps adding and deleting items and categories.
pid_t StartBusyWriter(int* ready) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    const pid_t child = ::fork();
    if (child != 0) {
        ::close(pipeEnds[1]);
        *ready = pipeEnds[0];
        return child;
    }
    ::close(pipeEnds[0]);
    const MVDB_HANDLE db = OpenMVDB();
    const char ok = db != MVDB_INVALID_HANDLE && db != nullptr ? 1 : 0;
    (void)!::write(pipeEnds[1], &ok, 1);
    if (!ok) ::_exit(1);
    for (int round = 0;; ++round) {
        MediaInfo item{};
        item.recordSize = sizeof item;
        std::snprintf(item.title, sizeof item.title, "Busy %d", round);
        std::snprintf(item.location, sizeof item.location, "\\\\store\\busy\\%d.mkv", round);
        item.categoryId = round % 2 == 0 ? Sample::kFilms : Sample::kKids;
        item.mediaType = 0x100;
        const int32_t index = AddMediaInfo(db, &item);
        const int32_t category = AddCategory(db, Sample::kFilms, "Busy");
        if (round % 3 != 0 && index >= 0) DelMediaInfo(db, index);
        if (category >= 0) DelCategoryInfo(db, category, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

TEST_F(ReadOnlyTest, CheckBesideAWriterThatKeepsChangingFindsNothing) {
    int ready = -1;
    const pid_t writer = StartBusyWriter(&ready);
    ASSERT_GT(writer, 0);
    char ok = 0;
    ASSERT_EQ(::read(ready, &ok, 1), 1);
    ::close(ready);
    ASSERT_EQ(ok, 1) << "the writer could not open the database";
    int unsound = 0;
    for (int run = 0; run < 100; ++run) {
        const ToolRun check = RunTool({"check", "--json"});
        if (check.exitCode != 0) {
            ++unsound;
            ADD_FAILURE() << "run " << run << ": " << check.out << check.err;
            if (unsound > 3) break;
        }
    }
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
}

// The damage a crash leaves in the journal's place is no finding: the
// journal's changes are shown, not reported.
TEST_F(ReadOnlyTest, ListingsShowWhatTheJournalHoldsWithoutReplayingIt) {
    OpenDatabase server;
    ASSERT_TRUE(server.ok());
    const int32_t id = AddCategory(server.get(), 0, "Fresh");
    ASSERT_GE(id, 0);
    const std::string journal = (fs::path(mediaFile()).parent_path() / "MVDB.journal").string();
    ASSERT_TRUE(fs::exists(journal));
    const std::string before = ReadFile(journal);
    const json categories = RunToolJson({"categories"});
    bool found = false;
    for (const json& category : categories["categories"]) found = found || category["name"] == "Fresh";
    EXPECT_TRUE(found) << categories.dump();
    EXPECT_EQ(RunTool({"check"}).exitCode, 0);
    EXPECT_EQ(ReadFile(journal), before);
}

}  // namespace
}  // namespace mvdb::test
