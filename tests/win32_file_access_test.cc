// The database files as Windows may hand them over: marked read-only, or
// held open by another program. A file that can be read but not written is
// read as it is and every change answers MVDB_ERR_WRITE with memory as
// before; a file that cannot be read at all keeps the database closed,
// never an empty catalogue in its place. Nothing on disk changes.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/container_bytes.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

class Win32FileAccessTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        // Four categories and 22 items.
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        test::AddFilmsAndMusic(db.get());
    }

    void TearDown() override {
        for (const std::string& file : Files()) SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    }

    std::vector<std::string> Files() const { return {categoryFile(), mediaFile(), clientFile()}; }

    std::string Bytes() const {
        std::string all;
        for (const std::string& file : Files()) all += test::ReadFileBytes(file);
        return all;
    }

    // What a handle that may read but not write answers; "" when right.
    static std::string ReadsButRefusesChanges(MVDB_HANDLE h) {
        std::string problems;
        if (GetCategoryCount(h) != 4) problems += "categories " + std::to_string(GetCategoryCount(h)) + "\n";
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
        return problems;
    }
};

TEST_F(Win32FileAccessTest, ReadOnlyFilesAreReadAsTheyAreAndChangesAreRefused) {
    for (const std::string& file : Files())
        ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string before = Bytes();
    MVDB_HANDLE h = OpenMVDB();
    ASSERT_NE(h, MVDB_INVALID_HANDLE);
    EXPECT_EQ(ReadsButRefusesChanges(h), "");
    CloseMVDB(h);
    EXPECT_EQ(Bytes(), before);
}

// Another program holds each file in turn: one that lets others read it
// leaves the catalogue readable and unchangeable; one that shares nothing
// keeps the database closed. Once it lets go, everything is there.
TEST_F(Win32FileAccessTest, AFileAnotherProgramHoldsIsNeverShownEmpty) {
    const std::string before = Bytes();
    for (const std::string& file : Files()) {
        SCOPED_TRACE(file);
        HANDLE sharing = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
        MVDB_HANDLE h = OpenMVDB();
        ASSERT_NE(h, MVDB_INVALID_HANDLE);
        EXPECT_EQ(ReadsButRefusesChanges(h), "");
        CloseMVDB(h);
        CloseHandle(sharing);

        HANDLE exclusive = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
        h = OpenMVDB();
        EXPECT_EQ(h, MVDB_INVALID_HANDLE);
        if (h != MVDB_INVALID_HANDLE) CloseMVDB(h);
        CloseHandle(exclusive);
    }
    EXPECT_EQ(Bytes(), before);
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(GetCategoryCount(db.get()), 4);
    EXPECT_EQ(GetMediaCount(db.get()), 22);
}

}  // namespace
}  // namespace mvdb
