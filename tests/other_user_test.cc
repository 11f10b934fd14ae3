// The database as an ordinary user of the machine meets it: files it may
// read but not write, files it may not read at all, and a lock folder that
// the administrator's run created. The test runs as root and does the
// user's part in a child process that has become "nobody"; without root it
// is skipped.
//
// POSIX only: Windows has its own read-only cases (win32_processes_test.cc).
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/child_process.h"
#include "support/container_bytes.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

namespace fs = std::filesystem;

class OtherUserTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        if (!test::CanActAsNobody()) GTEST_SKIP() << "needs root, and a user to become, to act as another user";
        // The user must reach the folder and read the configuration.
        fs::permissions(folder_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
        // Four categories and 22 items.
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        test::AddFilmsAndMusic(db.get());
    }

    void TearDown() override {
        // Root removes the folder whatever its modes.
        if (::geteuid() == 0) ::chmod(folder_.path().c_str(), 0755);
    }

    // A lock folder the user may use, for tests about the files.
    std::string UserLocks() {
        const std::string locks = folder_ / "user-locks";
        fs::create_directory(locks);
        ::chmod(locks.c_str(), 01777);
        return locks;
    }

    std::string Bytes() const {
        return test::ReadFileBytes(categoryFile()) + test::ReadFileBytes(mediaFile()) +
               test::ReadFileBytes(clientFile());
    }
};

TEST_F(OtherUserTest, FilesThatCannotBeWrittenAreReadAsTheyAreAndChangesAreRefused) {
    for (const std::string& file : {categoryFile(), mediaFile(), clientFile()}) ::chmod(file.c_str(), 0444);
    const std::string locks = UserLocks();
    ::chmod(infoFolder().c_str(), 0555);
    ::chmod(folder_.path().c_str(), 0555);
    const std::string before = Bytes();
    const std::string report = test::InChildProcess(
        [&] {
            ::setenv("MVDB_LOCK_DIR", locks.c_str(), 1);
            MVDB_HANDLE h = OpenMVDB();
            if (h == MVDB_INVALID_HANDLE) return std::string("the open failed");
            std::string problems;
            if (GetCategoryCount(h) != 4)
                problems += "categories " + std::to_string(GetCategoryCount(h)) + "\n";
            if (GetMediaCount(h) != 22) problems += "media " + std::to_string(GetMediaCount(h)) + "\n";
            CategoryInfo category{};
            std::strcpy(category.categoryName, "new");
            if (const int32_t rc = AddCategoryInfo(h, &category); rc != MVDB_ERR_WRITE)
                problems += "AddCategoryInfo answered " + std::to_string(rc) + "\n";
            MediaInfo item{};
            std::strcpy(item.title, "new");
            if (const int32_t rc = AddMediaInfo(h, &item); rc != MVDB_ERR_WRITE)
                problems += "AddMediaInfo answered " + std::to_string(rc) + "\n";
            if (const int32_t rc = InitializeDB(h); rc != MVDB_ERR_WRITE)
                problems += "InitializeDB answered " + std::to_string(rc) + "\n";
            if (GetCategoryCount(h) != 4 || GetMediaCount(h) != 22) problems += "memory changed\n";
            CloseMVDB(h);
            return problems;
        },
        test::ChildUser::kNobody);
    EXPECT_EQ(report, "");
    EXPECT_EQ(Bytes(), before);
}

TEST_F(OtherUserTest, AFileThatCannotBeReadKeepsTheDatabaseClosed) {
    const std::string locks = UserLocks();
    for (const std::string& file : {categoryFile(), mediaFile(), clientFile()}) ::chmod(file.c_str(), 0666);
    ::chmod(folder_.path().c_str(), 0777);
    const std::string before = Bytes();
    for (const std::string& file : {categoryFile(), mediaFile(), clientFile()}) {
        SCOPED_TRACE(file);
        ::chmod(file.c_str(), 0600);
        const std::string report = test::InChildProcess(
            [&] {
                ::setenv("MVDB_LOCK_DIR", locks.c_str(), 1);
                MVDB_HANDLE h = OpenMVDB();
                if (h == MVDB_INVALID_HANDLE) return std::string();
                CloseMVDB(h);
                return std::string("the open succeeded");
            },
            test::ChildUser::kNobody);
        EXPECT_EQ(report, "");
        ::chmod(file.c_str(), 0666);
    }
    EXPECT_EQ(Bytes(), before);
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
}

TEST_F(OtherUserTest, LocksMadeByTheAdministratorLetOtherUsersIn) {
    for (const std::string& file : {categoryFile(), mediaFile(), clientFile()}) ::chmod(file.c_str(), 0666);
    ::chmod(infoFolder().c_str(), 0777);
    ::chmod(folder_.path().c_str(), 0777);
    // The administrator's run makes the lock folder, and folders above it.
    const std::string locks = (folder_.path() / "run" / "mvdb" / "locks").string();
    ::setenv("MVDB_LOCK_DIR", locks.c_str(), 1);
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
    }
    const std::string report = test::InChildProcess(
        [&] {
            MVDB_HANDLE h = OpenMVDB();
            if (h == MVDB_INVALID_HANDLE) return std::string("the open failed");
            CategoryInfo category{};
            std::strcpy(category.categoryName, "user's");
            const int32_t rc = AddCategoryInfo(h, &category);
            CloseMVDB(h);
            return rc == 4 ? std::string() : "AddCategoryInfo answered " + std::to_string(rc);
        },
        test::ChildUser::kNobody);
    EXPECT_EQ(report, "");
    // And the administrator again after the user.
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(GetCategoryCount(db.get()), 5);
}

}  // namespace
}  // namespace mvdb
