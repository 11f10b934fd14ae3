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

    // A change that writes the file Files()[index] alone: a category, a
    // media item, a client.
    static int32_t ChangeWriting(size_t index, MVDB_HANDLE h) {
        switch (index) {
            case 0: {
                CategoryInfo category{};
                std::strcpy(category.categoryName, "new");
                return AddCategoryInfo(h, &category);
            }
            case 1: {
                MediaInfo item{};
                std::strcpy(item.title, "new");
                return AddMediaInfo(h, &item);
            }
            default: {
                ClientInfo client{};
                std::strcpy(client.clientName, "new-player");
                return AddClientInfo(h, &client);
            }
        }
    }

    // "" when the handle shows the whole catalogue and refuses, memory
    // unchanged, each change that would write one of the files `held`
    // (indexes into Files()) and InitializeDB, which writes them all.
    static std::string ReadsButRefusesChangesTo(MVDB_HANDLE h, const std::vector<size_t>& held) {
        std::string problems;
        const auto counts = [h] {
            return std::to_string(GetCategoryCount(h)) + "/" + std::to_string(GetMediaCount(h)) + "/" +
                   std::to_string(GetClientCount(h));
        };
        const std::string before = counts();
        if (before != "4/22/0") problems += "the handle shows " + before + "\n";
        for (const size_t index : held) {
            if (const int32_t rc = ChangeWriting(index, h); rc != MVDB_ERR_WRITE)
                problems +=
                    "the change of file " + std::to_string(index) + " answered " + std::to_string(rc) + "\n";
        }
        if (const int32_t rc = InitializeDB(h); rc != MVDB_ERR_WRITE)
            problems += "InitializeDB answered " + std::to_string(rc) + "\n";
        if (counts() != before) problems += "memory changed to " + counts() + "\n";
        return problems;
    }
};

TEST_F(Win32FileAccessTest, ReadOnlyFilesAreReadAsTheyAreAndChangesAreRefused) {
    for (const std::string& file : Files())
        ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string before = Bytes();
    MVDB_HANDLE h = OpenMVDB();
    ASSERT_NE(h, MVDB_INVALID_HANDLE);
    EXPECT_EQ(ReadsButRefusesChangesTo(h, {0, 1, 2}), "");
    CloseMVDB(h);
    EXPECT_EQ(Bytes(), before);
}

// Another program holds each file in turn: while it lets others read the
// file, the catalogue is read whole and the changes that would write that
// file are refused; while it shares
// nothing, the database stays closed. Once it lets go, everything is there.
TEST_F(Win32FileAccessTest, AFileAnotherProgramHoldsIsNeverShownEmpty) {
    const std::string before = Bytes();
    for (size_t index = 0; index < Files().size(); ++index) {
        const std::string file = Files()[index];
        SCOPED_TRACE(file);
        HANDLE sharing = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(sharing, INVALID_HANDLE_VALUE);
        MVDB_HANDLE h = OpenMVDB();
        ASSERT_NE(h, MVDB_INVALID_HANDLE);
        EXPECT_EQ(ReadsButRefusesChangesTo(h, {index}), "");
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
