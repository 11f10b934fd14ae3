// Every function given a value that names no open handle (NULL, what a
// failed OpenMVDB returns, a handle already closed) answers as for NULL and
// touches nothing: a caller that forgets one check must not take its
// process down.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/container_bytes.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

// Pairs a function's name with a call of it on a given handle; the name labels failures and picks
// the one function whose expected answer differs.
struct Call {
    const char* name;
    std::function<int32_t(MVDB_HANDLE)> run;
};

// The 45 functions that take a handle (OpenMVDB, the 46th, takes none: its
// failure is what gives MVDB_INVALID_HANDLE). CloseMVDB answers nothing.
std::vector<Call> EveryCallWithAHandle() {
    // Static so the capture-free lambdas can use them; every call shares them, and they are
    // zero-filled, so a call that wrote into one would change what later calls are given.
    static CategoryInfo category{};
    static ClientInfo client{};
    static MediaInfo media{};
    static DBAccount account{};
    static FindCriteria criteria{};
    static uint32_t flags = 0;
    static int32_t size = 0;
    static int32_t type = 0;
    static char buffer[64] = {};
    // CloseMVDB gives no answer, so its lambda yields MVDB_ERR_INVALID through the comma operator
    // and passes whenever the close itself returns.
    return {
        {"CloseMVDB", [](MVDB_HANDLE h) { return CloseMVDB(h), MVDB_ERR_INVALID; }},
        {"InitializeDB", [](MVDB_HANDLE h) { return InitializeDB(h); }},
        {"GetDBAccount", [](MVDB_HANDLE h) { return GetDBAccount(h, &account); }},
        {"SetDBAccount", [](MVDB_HANDLE h) { return SetDBAccount(h, &account); }},
        {"GetCategoryCount", [](MVDB_HANDLE h) { return GetCategoryCount(h); }},
        {"GetCategoryInfo", [](MVDB_HANDLE h) { return GetCategoryInfo(h, 0, &category); }},
        {"AddCategoryInfo", [](MVDB_HANDLE h) { return AddCategoryInfo(h, &category); }},
        {"DelCategoryInfo", [](MVDB_HANDLE h) { return DelCategoryInfo(h, 2, 0); }},
        {"ReplaceCategoryInfo", [](MVDB_HANDLE h) { return ReplaceCategoryInfo(h, 2, &category); }},
        {"CheckChildCategory", [](MVDB_HANDLE h) { return CheckChildCategory(h, 0, 0); }},
        {"GetCheckedCategory", [](MVDB_HANDLE h) { return GetCheckedCategory(h, 0, &category, 0); }},
        {"GetCategoryAccessFlag", [](MVDB_HANDLE h) { return GetCategoryAccessFlag(h, 0, &flags); }},
        {"AddClientInfo", [](MVDB_HANDLE h) { return AddClientInfo(h, &client); }},
        {"DelClientInfo", [](MVDB_HANDLE h) { return DelClientInfo(h, 0); }},
        {"ReplaceClientInfo", [](MVDB_HANDLE h) { return ReplaceClientInfo(h, 0, &client); }},
        {"GetClientCount", [](MVDB_HANDLE h) { return GetClientCount(h); }},
        {"GetClientInfo", [](MVDB_HANDLE h) { return GetClientInfo(h, 0, &client); }},
        {"GetClientInfoByName", [](MVDB_HANDLE h) { return GetClientInfoByName(h, "player", &client); }},
        {"LoginClient", [](MVDB_HANDLE h) { return LoginClient(h, &client); }},
        {"CheckChangedDataByName", [](MVDB_HANDLE h) { return CheckChangedDataByName(h, "player", 0); }},
        {"AddUser", [](MVDB_HANDLE h) { return AddUser(h, &account); }},
        {"DelUser", [](MVDB_HANDLE h) { return DelUser(h, 0); }},
        {"ModifyUser", [](MVDB_HANDLE h) { return ModifyUser(h, 0, &account); }},
        {"LoginUser", [](MVDB_HANDLE h) { return LoginUser(h, "user", "password"); }},
        {"CheckUser", [](MVDB_HANDLE h) { return CheckUser(h, 0); }},
        {"GetCheckedUser", [](MVDB_HANDLE h) { return GetCheckedUser(h, 0, &account, 0); }},
        {"AddMediaInfo", [](MVDB_HANDLE h) { return AddMediaInfo(h, &media); }},
        {"DelMediaInfo", [](MVDB_HANDLE h) { return DelMediaInfo(h, 0); }},
        {"ReplaceMediaInfo", [](MVDB_HANDLE h) { return ReplaceMediaInfo(h, 0, &media); }},
        {"ModifyMediaInfo", [](MVDB_HANDLE h) { return ModifyMediaInfo(h, &media); }},
        {"ClearMediaInfo", [](MVDB_HANDLE h) { return ClearMediaInfo(h); }},
        {"GetMediaCount", [](MVDB_HANDLE h) { return GetMediaCount(h); }},
        {"GetMediaInfo", [](MVDB_HANDLE h) { return GetMediaInfo(h, 0, &media); }},
        {"SearchMedia", [](MVDB_HANDLE h) { return SearchMedia(h, "a", "b"); }},
        {"SearchMediaNext", [](MVDB_HANDLE h) { return SearchMediaNext(h, "a", "b", 0); }},
        {"CheckChangedData", [](MVDB_HANDLE h) { return CheckChangedData(h, 0, 0); }},
        {"CheckCategorizedData", [](MVDB_HANDLE h) { return CheckCategorizedData(h, 0, 0); }},
        {"CheckNormalData", [](MVDB_HANDLE h) { return CheckNormalData(h, 0); }},
        {"GetChangedData", [](MVDB_HANDLE h) { return GetChangedData(h, 0, &media, 0); }},
        {"SetAddInfo", [](MVDB_HANDLE h) { return SetAddInfo(h, 0, 0, 4, 0, buffer); }},
        {"GetAddInfoType", [](MVDB_HANDLE h) { return GetAddInfoType(h, 0, 0, &size, &type); }},
        {"GetAddInfo", [](MVDB_HANDLE h) { return GetAddInfo(h, 0, 0, buffer); }},
        {"DelAddInfo", [](MVDB_HANDLE h) { return DelAddInfo(h, 0, 0); }},
        {"CheckAddInfo", [](MVDB_HANDLE h) { return CheckAddInfo(h, 0); }},
        {"FindMedia", [](MVDB_HANDLE h) { return FindMedia(h, 0, &criteria, 0); }},
    };
}

// Takes its database folder and the paths of the category, media and client files from
// DatabaseTest.
class HandleValuesTest : public test::DatabaseTest {};

TEST_F(HandleValuesTest, ValuesThatNameNoOpenHandleAnswerAsNull) {
    const std::vector<Call> calls = EveryCallWithAHandle();
    // Fails when a function is added to the list or dropped from it without this count changing
    // with it.
    ASSERT_EQ(calls.size(), 45u);
    // A handle that was open and is closed now.
    MVDB_HANDLE closed = OpenMVDB();
    ASSERT_NE(closed, MVDB_INVALID_HANDLE);
    CloseMVDB(closed);
    // Reads the files after the close and before the loop, so that any write made by a call given
    // a refused value shows as a difference below.
    const std::string category = test::ReadFileBytes(categoryFile());
    const std::string media = test::ReadFileBytes(mediaFile());
    const std::string clients = test::ReadFileBytes(clientFile());

    // Each value goes through all 45 calls; SCOPED_TRACE names the value in any failure.
    const struct {
        const char* name;
        MVDB_HANDLE value;
    } values[] = {{"NULL", nullptr}, {"MVDB_INVALID_HANDLE", MVDB_INVALID_HANDLE}, {"closed", closed}};
    for (const auto& value : values) {
        SCOPED_TRACE(value.name);
        for (const Call& call : calls) {
            // LoginUser is expected to answer 1 for these values, and every other call
            // MVDB_ERR_INVALID.
            const int32_t expected = std::string(call.name) == "LoginUser" ? 1 : MVDB_ERR_INVALID;
            EXPECT_EQ(call.run(value.value), expected) << call.name;
        }
    }
    // Byte-for-byte equality shows that no call, CloseMVDB on the stale value included, wrote to
    // any of the three files.
    EXPECT_EQ(test::ReadFileBytes(categoryFile()), category);
    EXPECT_EQ(test::ReadFileBytes(mediaFile()), media);
    EXPECT_EQ(test::ReadFileBytes(clientFile()), clients);
    // Closing a stale value freed nothing twice: the next open works.
    test::OpenDatabase again;
    ASSERT_TRUE(again.ok());
    // Two categories is the count the fixture's database gives; any other number means the data
    // was changed or lost.
    EXPECT_EQ(GetCategoryCount(again.get()), 2);
}

// A failed open gives MVDB_INVALID_HANDLE, and that value is refused too.
TEST_F(HandleValuesTest, TheValueOfAFailedOpenIsRefused) {
    // `first` holds the database open for the whole test, so the OpenMVDB below is expected to
    // fail.
    test::OpenDatabase first;
    ASSERT_TRUE(first.ok());
    // Asserted equal to MVDB_INVALID_HANDLE, so the calls that follow test that exact value and
    // not some other refusal.
    const MVDB_HANDLE refused = OpenMVDB();
    ASSERT_EQ(refused, MVDB_INVALID_HANDLE);
    EXPECT_EQ(GetCategoryCount(refused), MVDB_ERR_INVALID);
    // Closing the refused value must leave `first` open; the next line checks that it still
    // answers with two categories.
    CloseMVDB(refused);
    EXPECT_EQ(GetCategoryCount(first.get()), 2);  // the open handle is untouched
}

}  // namespace
}  // namespace mvdb
