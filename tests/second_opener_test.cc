// A second opener of the same files, in another process whose lock folder
// differs (so the one-handle rule does not meet the first): its stores are
// not the writers of their files, and every change it is asked for answers
// MVDB_ERR_WRITE with its memory as before. Nothing of either side is lost.
//
// POSIX only: Windows has no lock-folder variable; its mutex names are
// machine-wide, so a second handle is always refused there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/container_bytes.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

// What a handle shows of the database, to tell that nothing changed.
std::string View(MVDB_HANDLE h) {
    // Compares two handles by one string: the three counts, category 2's name, item 20's title and
    // category, the player's login time, the account name, the size of item 20's piece 0 and
    // alice's login answer, so a change to any of them shows as a different string.
    std::string view = std::to_string(GetCategoryCount(h)) + "/" + std::to_string(GetMediaCount(h)) + "/" +
                       std::to_string(GetClientCount(h));
    CategoryInfo category{};
    // A failed lookup leaves its part out instead of failing, so a deleted category 2 or item 20
    // still shows as a changed view.
    if (GetCategoryInfo(h, 2, &category) == 0) view += std::string(" cat2=") + category.categoryName;
    MediaInfo item{};
    if (GetMediaInfo(h, 20, &item) == 0)
        view += std::string(" media20=") + item.title + "@" + std::to_string(item.categoryId);
    ClientInfo client{};
    if (GetClientInfoByName(h, "player", &client) >= 0) view += " player@" + std::to_string(client.loginTime);
    DBAccount account{};
    // The result is not checked; the account starts zeroed, so a failed read shows an empty name.
    GetDBAccount(h, &account);
    view += std::string(" account=") + account.userName;
    int32_t size = 0;
    int32_t type = 0;
    GetAddInfoType(h, 20, 0, &size, &type);
    view += " info0=" + std::to_string(size);
    // Part of the view, so a user change or deletion that got through shows as a different answer.
    view += " login=" + std::to_string(LoginUser(h, "alice", "secret"));
    return view;
}

struct Change {
    const char* name;
    std::function<int32_t(MVDB_HANDLE)> run;
};

// Every kind of change, each one the writer would accept.
std::vector<Change> EveryChange() {
    // Each call aims at a record Populate made (category 3, client 0, user 1, item 20 and its
    // pieces), so the input is one the writer would accept and a refusal can only come from being
    // the second opener.
    return {
        {"SetDBAccount",
         [](MVDB_HANDLE h) {
             DBAccount account{};
             std::strcpy(account.userName, "intruder");
             return SetDBAccount(h, &account);
         }},
        {"AddCategoryInfo",
         [](MVDB_HANDLE h) {
             CategoryInfo category{};
             std::strcpy(category.categoryName, "other");
             return AddCategoryInfo(h, &category);
         }},
        {"ReplaceCategoryInfo",
         [](MVDB_HANDLE h) {
             CategoryInfo category{};
             // Starts from the stored record so that only the name differs.
             GetCategoryInfo(h, 3, &category);
             std::strcpy(category.categoryName, "renamed");
             return ReplaceCategoryInfo(h, 3, &category);
         }},
        {"DelCategoryInfo", [](MVDB_HANDLE h) { return DelCategoryInfo(h, 3, 0); }},
        {"AddClientInfo",
         [](MVDB_HANDLE h) {
             ClientInfo client{};
             std::strcpy(client.clientName, "stranger");
             return AddClientInfo(h, &client);
         }},
        {"ReplaceClientInfo",
         [](MVDB_HANDLE h) {
             ClientInfo client{};
             GetClientInfo(h, 0, &client);
             client.loginTime = 12345;
             return ReplaceClientInfo(h, 0, &client);
         }},
        {"LoginClient",
         [](MVDB_HANDLE h) {
             ClientInfo client{};
             std::strcpy(client.clientName, "player");
             return LoginClient(h, &client);
         }},
        {"DelClientInfo", [](MVDB_HANDLE h) { return DelClientInfo(h, 0); }},
        {"AddUser",
         [](MVDB_HANDLE h) {
             DBAccount user{};
             std::strcpy(user.userName, "bob");
             std::strcpy(user.password, "pw");
             user.userLevel = 3;
             return AddUser(h, &user);
         }},
        {"ModifyUser",
         [](MVDB_HANDLE h) {
             DBAccount user{};
             std::strcpy(user.userName, "alice");
             std::strcpy(user.password, "changed");
             // Scrambled the same way Populate stores alice's password.
             mvdb_scramble_password(&user);
             user.userLevel = 7;
             return ModifyUser(h, 1, &user);
         }},
        {"DelUser", [](MVDB_HANDLE h) { return DelUser(h, 1); }},
        {"AddMediaInfo",
         [](MVDB_HANDLE h) {
             MediaInfo item{};
             std::strcpy(item.title, "new");
             item.categoryId = 2;
             return AddMediaInfo(h, &item);
         }},
        {"ReplaceMediaInfo",
         [](MVDB_HANDLE h) {
             MediaInfo item{};
             GetMediaInfo(h, 20, &item);
             std::strcpy(item.title, "replaced");
             return ReplaceMediaInfo(h, 20, &item);
         }},
        {"ModifyMediaInfo",
         [](MVDB_HANDLE h) {
             MediaInfo item{};
             // The item is named by recordIndex; category 0 asks to move item 20 out of category
             // 2.
             item.recordIndex = 20;
             item.categoryId = 0;
             return ModifyMediaInfo(h, &item);
         }},
        {"SetAddInfo", [](MVDB_HANDLE h) { return SetAddInfo(h, 20, 1, 5, 1, "piece"); }},
        {"DelAddInfo", [](MVDB_HANDLE h) { return DelAddInfo(h, 20, 0); }},
        {"DelMediaInfo", [](MVDB_HANDLE h) { return DelMediaInfo(h, 20); }},
        {"ClearMediaInfo", [](MVDB_HANDLE h) { return ClearMediaInfo(h); }},
        {"InitializeDB", [](MVDB_HANDLE h) { return InitializeDB(h); }},
    };
}

class SecondOpenerTest : public test::DatabaseTest {
protected:
    // Categories Root, live video, "films" (2) and "spare" (3); the live
    // inputs and item 20 "film" in category 2 with a piece of info; the
    // client "player" (0) and the user "alice" (1).
    void Populate(MVDB_HANDLE h) {
        // The asserts pin the ids the changes and View rely on: categories 2 and 3 follow the two
        // a fresh database holds, and item 20 follows the live inputs. An ASSERT failure returns
        // only from Populate, not from the test.
        CategoryInfo films{};
        std::strcpy(films.categoryName, "films");
        ASSERT_EQ(AddCategoryInfo(h, &films), 2);
        CategoryInfo spare{};
        std::strcpy(spare.categoryName, "spare");
        ASSERT_EQ(AddCategoryInfo(h, &spare), 3);
        MediaInfo film{};
        std::strcpy(film.title, "film");
        std::strcpy(film.keyName, "key-film");
        film.categoryId = 2;
        ASSERT_EQ(AddMediaInfo(h, &film), 20);
        // Piece 0 of item 20, 4 bytes long: the "info0=4" of the view.
        ASSERT_EQ(SetAddInfo(h, 20, 0, 4, 0, "info"), 0);
        ClientInfo player{};
        std::strcpy(player.clientName, "player");
        ASSERT_EQ(AddClientInfo(h, &player), 0);
        DBAccount alice{};
        std::strcpy(alice.userName, "alice");
        std::strcpy(alice.password, "secret");
        mvdb_scramble_password(&alice);
        alice.userLevel = 5;
        ASSERT_EQ(AddUser(h, &alice), 1);
        DBAccount owner{};
        std::strcpy(owner.userName, "owner");
        ASSERT_EQ(SetDBAccount(h, &owner), 0);
    }

    // The bytes of the three files and of every info file.
    std::string Files() const {
        // Each info file adds its name and then its bytes, so an added, removed or renamed piece
        // changes the string as well.
        std::string all = test::ReadFileBytes(categoryFile()) + test::ReadFileBytes(mediaFile()) +
                          test::ReadFileBytes(clientFile());
        for (const auto& entry : std::filesystem::directory_iterator(infoFolder()))
            all += entry.path().filename().string() + test::ReadFileBytes(entry.path().string());
        return all;
    }
};

TEST_F(SecondOpenerTest, EveryChangeOfASecondOpenerIsRefusedAndNothingIsLost) {
    test::OpenDatabase writer;
    ASSERT_TRUE(writer.ok());
    Populate(writer.get());
    // Both snapshots are taken after Populate and before the second opener exists.
    const std::string view = View(writer.get());
    const std::string files = Files();

    // Differs from the "locks" folder the fixture set for this process, so the child's mutexes do
    // not meet the writer's.
    const std::string otherLocks = folder_ / "other-locks";
    const std::string report = test::InChildProcess([&] {
        ::setenv("MVDB_LOCK_DIR", otherLocks.c_str(), 1);
        MVDB_HANDLE h = OpenMVDB();
        if (h == MVDB_INVALID_HANDLE) return std::string("the second open failed");
        std::string problems;
        // The child must first see exactly what the writer sees, showing it read the same files.
        if (View(h) != view) problems += "the second opener sees " + View(h) + "\n";
        for (const Change& change : EveryChange()) {
            const int32_t rc = change.run(h);
            if (rc != MVDB_ERR_WRITE)
                problems += std::string(change.name) + " answered " + std::to_string(rc) + "\n";
            // Checked after every change, to catch one refused by its code but kept in the child's
            // memory.
            if (View(h) != view) problems += std::string(change.name) + " left " + View(h) + "\n";
        }
        // The close must also leave the files alone; Files() below checks that.
        CloseMVDB(h);
        return problems;
    });
    // Each problem the child found is one line of the report, so an empty report means none.
    EXPECT_EQ(report, "");

    // The writer saw nothing of it and keeps working.
    EXPECT_EQ(View(writer.get()), view);
    EXPECT_EQ(Files(), files);
    CategoryInfo more{};
    std::strcpy(more.categoryName, "more");
    // 4 is the next id after 2 and 3: the writer still writes, and the child's AddCategoryInfo
    // took no id.
    EXPECT_EQ(AddCategoryInfo(writer.get(), &more), 4);
    writer.Close();

    test::OpenDatabase again;
    ASSERT_TRUE(again.ok());
    // The two categories of a fresh database plus films, spare and more.
    EXPECT_EQ(GetCategoryCount(again.get()), 5);
    CategoryInfo films{};
    ASSERT_EQ(GetCategoryInfo(again.get(), 2, &films), 0);
    EXPECT_STREQ(films.categoryName, "films");
    // 5 is the level Populate gave alice, so the child's level 7 and new password never reached
    // the files.
    EXPECT_EQ(LoginUser(again.get(), "alice", "secret"), 5);
}

}  // namespace
}  // namespace mvdb
