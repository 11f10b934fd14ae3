/*
 * Sets up each DatabaseTest: the registry under the temporary folder names files inside it, and
 * the lock-folder variable points at a "locks" folder of its own until the destructor removes it.
 * AddFilmsAndMusic adds a fixed set of records for tests to build on.
 */
#include "support/test_database.h"

#include <cstdio>
#include <cstdlib>

namespace mvdb::test {

namespace {

void SetLockFolder(const std::string& folder) {
#if defined(_WIN32)
    (void)folder;
#else
    ::setenv("MVDB_LOCK_DIR", folder.c_str(), 1);
#endif
}

void ClearLockFolder() {
#if !defined(_WIN32)
    ::unsetenv("MVDB_LOCK_DIR");
#endif
}

}  // namespace

// folder_ is declared before registry_, so the folder exists when the registry is built from its
// path.
DatabaseTest::DatabaseTest() : registry_(folder_.path().string()) {
    // Set before any OpenMVDB in the test, so every handle the test opens uses this folder for its
    // mutexes.
    SetLockFolder(folder_ / "locks");
    UseFolder();
}

// Removed so that nothing run after this test inherits its lock folder.
DatabaseTest::~DatabaseTest() { ClearLockFolder(); }

std::map<std::string, RegistryValue> DatabaseTest::FolderValues() const {
    return {{"DBCATEGORY", categoryFile()},
            {"DBMEDIA", mediaFile()},
            {"DBHOST", clientFile()},
            {"DBINFODIR", infoFolder()}};
}

void DatabaseTest::UseFolder(const std::map<std::string, RegistryValue>& extra) {
    std::map<std::string, RegistryValue> values = FolderValues();
    // An extra entry with the same name as a folder value replaces it.
    for (const auto& [name, value] : extra) values[name] = value;
    registry_.Set({values, std::map<std::string, RegistryValue>{{"HostName", std::string("mediaserver")}}});
}

void AddFilmsAndMusic(MVDB_HANDLE h) {
    for (const char* name : {"films", "music"}) {
        CategoryInfo category{};
        std::snprintf(category.categoryName, sizeof category.categoryName, "%s", name);
        // Only checked to be at least 2, the first id after the two categories a fresh database
        // holds.
        ASSERT_GE(AddCategoryInfo(h, &category), 2);
    }
    for (int i = 0; i < 2; ++i) {
        MediaInfo item{};
        std::snprintf(item.title, sizeof item.title, "item");
        // Item i goes into category 2 + i: item 20 into "films", item 21 into "music".
        item.categoryId = 2 + i;
        ASSERT_EQ(AddMediaInfo(h, &item), 20 + i);
    }
}

}  // namespace mvdb::test
