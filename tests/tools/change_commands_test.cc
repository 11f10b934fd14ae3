// The commands that change the database, and how the library's refusals
// reach people: a sentence on standard error and the exit status 1.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_folder.h"
#include "tools/sample_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

using nlohmann::json;

// Fixture for the change commands. The tests rely on the sample layout their assertions show:
// category 4 is a tombstone, Films (2) holds item 20 and the subcategory Kids (3), Kids holds item
// 21, and media slot 22 is deleted.
class ChangeTest : public SampleDatabaseTest {
protected:
    // Runs a command that must be refused and returns its message.
    std::string Refusal(const std::vector<std::string>& args, int expectedExit = 1) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, expectedExit) << run.out;
        EXPECT_EQ(run.out, "");
        return run.err;
    }

    // Reads the category through the library rather than the tool, so the check sees what was
    // stored. If the lookup fails, the EXPECT records it and a zeroed CategoryInfo is returned.
    CategoryInfo CategoryAtPosition(int32_t id) {
        OpenDatabase db;
        CategoryInfo info{};
        EXPECT_EQ(GetCategoryInfo(db.get(), id, &info), 0);
        return info;
    }
};

TEST_F(ChangeTest, AddCategoryStoresNameParentAndFlags) {
    const ToolRun run = RunTool({"add-category", "Old Films", "--parent", "2", "--flags", "0x40"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The tombstone's position is reused.
    EXPECT_EQ(run.out, "added category 4 \"Old Films\" below category 2\n");
    const CategoryInfo info = CategoryAtPosition(4);
    EXPECT_STREQ(info.categoryName, "Old Films");
    EXPECT_EQ(info.parentId, 2);
    EXPECT_EQ(info.accessFlags, 0x40u);
    // Position 4 is now taken, so the next new category gets the next free position, 5. The JSON
    // form reports it as "id".
    EXPECT_EQ(RunToolJson({"add-category", "Shorts", "--parent", "0"})["id"], 5);
}

TEST_F(ChangeTest, AddCategoryRefusals) {
    // Three refusals with exit 1, each with its own sentence: a system parent, a parent past the
    // end of the table (7), and a parent that is a tombstone (4).
    EXPECT_EQ(Refusal({"add-category", "X", "--parent", "1"}),
              Displayed("mvdb: category 1 \"" + LiveVideoName() +
                        "\" is a system category: no category can be added below it\n"));
    EXPECT_EQ(Refusal({"add-category", "X", "--parent", "7"}),
              "mvdb: no parent for the new category: category 7 does not exist\n");
    EXPECT_EQ(Refusal({"add-category", "X", "--parent", "4"}),
              "mvdb: no parent for the new category: category 4 is deleted\n");
    // A malformed flag word and a missing --parent are caught before the library is reached, so
    // they exit 2.
    EXPECT_NE(
        Refusal({"add-category", "X", "--parent", "0", "--flags", "zz"}, 2).find("not a hexadecimal word"),
        std::string::npos);
    EXPECT_NE(Refusal({"add-category", "X"}, 2).find("--parent"), std::string::npos);
}

TEST_F(ChangeTest, DelCategoryRefusalsNameTheRuleThatApplied) {
    // Each refusal names its own rule: the Root, a system category, a category still holding
    // items, a tombstone, and an id beyond the table.
    EXPECT_EQ(Refusal({"del-category", "0"}), "mvdb: category 0 is the Root, which cannot be deleted\n");
    EXPECT_EQ(Refusal({"del-category", "1"}), Displayed("mvdb: category 1 \"" + LiveVideoName() +
                                                        "\" is a system category and cannot be deleted\n"));
    EXPECT_EQ(
        Refusal({"del-category", "3"}),
        "mvdb: category 3 \"Kids\" still holds media items: delete them or file them elsewhere first\n");
    EXPECT_EQ(Refusal({"del-category", "4"}), "mvdb: category 4 is deleted\n");
    EXPECT_EQ(Refusal({"del-category", "12"}), "mvdb: category 12 does not exist\n");
    // Mode 3 is rejected by the argument parser with exit 2, so no library sentence about the
    // category appears.
    EXPECT_EQ(Refusal({"del-category", "2", "--mode", "3"}, 2).find("mvdb: category"), std::string::npos);

    // Films holds an item and a subcategory; without the item the mode decides.
    EXPECT_EQ(
        Refusal({"del-category", "2", "--mode", "1"}),
        "mvdb: category 2 \"Films\" still holds media items: delete them or file them elsewhere first\n");
    ASSERT_EQ(RunTool({"del-media", "20"}).exitCode, 0);
    EXPECT_EQ(Refusal({"del-category", "2"}),
              "mvdb: category 2 \"Films\" has subcategories: delete them first, or use --mode 1 to delete "
              "them with "
              "it, or --mode 2 to move them up to its parent\n");
}

TEST_F(ChangeTest, DelCategoryModes) {
    // Emptying Films leaves only its subcategory, so the chosen mode decides what happens.
    ASSERT_EQ(RunTool({"del-media", "20"}).exitCode, 0);
    // Mode 2: Kids moves up to the Root and keeps its item.
    EXPECT_EQ(RunToolJson({"del-category", "2", "--mode", "2"}),
              json({{"deleted", 2}, {"formatVersion", 1}, {"mode", 2}}));
    // Kids now hangs directly from the Root (id 0), the parent of the deleted Films.
    EXPECT_EQ(CategoryAtPosition(3).parentId, 0);
    // Mode 1 takes the subtree; an item of a subcategory goes to the parent.
    ASSERT_EQ(RunToolJson({"add-category", "Sub", "--parent", "3"})["id"], 2);
    // Kids must hold no item of its own, or mode 1 would be refused. The only item in the subtree
    // is then "Deep", filed in Sub.
    ASSERT_EQ(RunTool({"del-media", "21"}).exitCode, 0);
    ASSERT_EQ(RunTool({"add-media", "--title", "Deep", "--location", "d", "--category", "2"}).exitCode, 0);
    const ToolRun run = RunTool({"del-category", "3", "--mode", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "deleted category 3 \"Kids\", with its subcategories\n");
    // Kids and Sub are both gone, so the listing has two entries. Deep is refiled in the Root (0),
    // the parent of Kids.
    EXPECT_EQ(RunToolJson({"categories"})["categories"].size(), 2u);
    EXPECT_EQ(RunToolJson({"media", "--find", "deep"})["items"][0]["categoryId"], 0);
}

TEST_F(ChangeTest, AddMediaAndItsRefusals) {
    // The new item reuses deleted slot 22. The item after it gets 23, one past the old end.
    const json added = RunToolJson({"add-media", "--title", "Evening News", "--location", "/srv/news.ts",
                                    "--key", "news", "--category", "2"});
    EXPECT_EQ(added["index"], 22);  // the deleted item's slot
    const json item = RunToolJson({"media", "--find", "evening"})["items"][0];
    EXPECT_EQ(item["location"], "/srv/news.ts");
    EXPECT_EQ(item["keyName"], "news");
    // The host name is not on the command line; the stored value shows the library supplies it.
    EXPECT_EQ(item["hostName"], "mediaserver");  // the library fills in its own host
    // --type is read as hexadecimal, so "300" is stored as 0x300 (768).
    EXPECT_EQ(RunToolJson({"add-media", "--title", "Tuner", "--location", "x", "--type", "300", "--category",
                           "0"})["index"],
              23);
    EXPECT_EQ(RunToolJson({"media", "--find", "tuner"})["items"][0]["mediaType"], 0x300);

    // Category 1's flags forbid adding. A category id past the table gives a different sentence,
    // prefixed by "the item was not added".
    EXPECT_EQ(Refusal({"add-media", "--title", "T", "--location", "L", "--category", "1"}),
              "mvdb: category 1 forbids adding media\n");
    EXPECT_EQ(Refusal({"add-media", "--title", "T", "--location", "L", "--category", "7"}),
              "mvdb: the item was not added: category 7 does not exist\n");
    // A missing --location and a 260-character title (one over 259) are command-line errors with
    // exit 2.
    EXPECT_NE(Refusal({"add-media", "--title", "T"}, 2).find("--location"), std::string::npos);
    EXPECT_NE(Refusal({"add-media", "--title", std::string(260, 't'), "--location", "L"}, 2)
                  .find("longer than 259"),
              std::string::npos);
}

TEST_F(ChangeTest, DelMediaAndItsRefusals) {
    // Deleting item 21 also removes its info file MVDB21-3.dat.
    EXPECT_EQ(RunTool({"del-media", "21"}).out, "deleted media item 21 \"Cartoon Hour\"\n");
    EXPECT_FALSE(std::filesystem::exists(infoPath("MVDB21-3.dat")));  // its info goes with it
    // Item 3 lies in category 1, whose flags forbid removal. Deleting 21 a second time, or an id
    // past the table, gives a sentence of its own.
    EXPECT_EQ(Refusal({"del-media", "3"}), "mvdb: category 1 forbids removing media\n");
    EXPECT_EQ(Refusal({"del-media", "21"}), "mvdb: media item 21 is deleted\n");
    EXPECT_EQ(Refusal({"del-media", "99"}), "mvdb: media item 99 does not exist\n");
    // An item filed in a category that is gone is bound by no flags.
    PutInt32(mediaFile(), MediaAt(Sample::kNightFilm) + 856, 9);
    EXPECT_EQ(RunTool({"del-media", "20"}).out, "deleted media item 20 \"Night Film\"\n");
}

TEST_F(ChangeTest, AddUserTakesThePasswordFromStandardInput) {
    // The password arrives on standard input with a trailing newline. Records 0 (a client) and 1
    // (alice) exist already, so bob becomes record 2.
    const ToolRun run = RunTool({"add-user", "bob", "--level", "6", "--password-stdin"}, "pa55word\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "added the user \"bob\" as record 2\n");
    OpenDatabase db;
    EXPECT_EQ(LoginUser(db.get(), "bob", "pa55word"), 6);  // the library unscrambles what the tool scrambled
    // The newline is not part of the stored password. With it appended, LoginUser returns 1
    // instead of the level 6.
    EXPECT_EQ(LoginUser(db.get(), "bob", "pa55word\n"), 1);
}

TEST_F(ChangeTest, AddUserRefusals) {
    // No terminal to ask on, and never a password on the command line.
    EXPECT_NE(Refusal({"add-user", "carol"}, 2).find("--password-stdin"), std::string::npos);
    EXPECT_EQ(RunTool({"add-user", "carol", "--password", "x"}).exitCode, 2);
    // Names collide regardless of case: "ALICE" matches record 1, alice, and the refusal exits 1.
    const ToolRun again = RunTool({"add-user", "ALICE", "--password-stdin"}, "other\n");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "mvdb: the user \"ALICE\" exists already (record 1)\n");
    // A 57-character name or a 60-character password is rejected with exit 2, before the library
    // is asked.
    EXPECT_EQ(RunTool({"add-user", std::string(57, 'n'), "--password-stdin"}, "pw\n").exitCode, 2);
    EXPECT_EQ(RunTool({"add-user", "dave", "--password-stdin"}, std::string(60, 'p') + "\n").exitCode, 2);
}

TEST_F(ChangeTest, DelUserDeletesUsersOnly) {
    // Record 0 is a client and cannot be removed with del-user. Record 5 lies beyond the table.
    EXPECT_EQ(Refusal({"del-user", "0"}), "mvdb: record 0 (\"tv-box\") is a client, not a user\n");
    EXPECT_EQ(Refusal({"del-user", "5"}), "mvdb: record 5 does not exist\n");
    EXPECT_EQ(RunTool({"del-user", "1"}).out, "deleted the user \"alice\" (record 1)\n");
    // The deleted user stays in the listing, marked deleted. Adding the name again revives the
    // same record 1.
    EXPECT_TRUE(RunToolJson({"users"})["users"][0]["deleted"].get<bool>());
    // A deleted name can be added again: the record comes back.
    EXPECT_EQ(RunTool({"add-user", "alice", "--password-stdin"}, "new\n").out,
              "added the user \"alice\" as record 1\n");
}

TEST_F(ChangeTest, InitAsksUnlessTold) {
    // Without --yes, init is a command-line error with exit 2, and the four live categories
    // remain.
    EXPECT_NE(Refusal({"init"}, 2).find("--yes"), std::string::npos);
    EXPECT_EQ(RunToolJson({"status"})["counts"]["categories"]["live"], 4);  // nothing changed

    // After init, two categories and 20 media items remain, with no tombstones and no users. The
    // info file of item 21 is gone, and check finds the result sound.
    EXPECT_EQ(RunToolJson({"init", "--yes"}), json({{"categories", 2}, {"formatVersion", 1}, {"media", 20}}));
    const json counts = RunToolJson({"status"})["counts"];
    EXPECT_EQ(counts["categories"], json({{"live", 2}, {"deleted", 0}}));
    EXPECT_EQ(counts["media"], json({{"live", 20}, {"deleted", 0}}));
    EXPECT_EQ(counts["users"]["live"], 0);
    EXPECT_FALSE(std::filesystem::exists(infoPath("MVDB21-0.dat")));
    EXPECT_TRUE(RunToolJson({"check"})["sound"].get<bool>());
}

TEST_F(ChangeTest, AWrongCommandLineExitsWithTwo) {
    // No command, an unknown command, and a missing or non-numeric argument all exit 2. --help
    // exits 0 and lists the commands.
    EXPECT_EQ(RunTool({}).exitCode, 2);
    EXPECT_EQ(RunTool({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(RunTool({"del-media"}).exitCode, 2);
    EXPECT_EQ(RunTool({"del-media", "seven"}).exitCode, 2);
    const ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("add-category"), std::string::npos);
}

}  // namespace
}  // namespace mvdb::test

namespace mvdb::test {
namespace {

// A change never opens a database whose file the library would replace:
// the command refuses, names the copy the library would keep, and every
// file stays as it was (so no new category takes the ids of lost ones).
TEST_F(ChangeTest, ChangesRefuseADamagedDatabaseAndNameTheCopyItWouldKeep) {
    // Changes the first byte of the category file so it no longer matches the file's magic.
    std::string category = ReadFileBytes(categoryFile());
    category[0] = 'm';
    WriteFileBytes(categoryFile(), category);
    const std::vector<std::vector<std::string>> commands = {
        {"add-category", "X", "--parent", "0"},
        {"add-media", "--title", "T", "--location", "L"},
        {"init", "--yes"},
    };
    // Each command must exit 2, name the copy "<category file>.damaged-…" that the library would
    // keep, point to mvdb check, and leave the damaged bytes untouched. Every later command
    // therefore meets the same damage.
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const std::string message = Refusal(command, 2);
        EXPECT_NE(message.find(categoryFile() + ".damaged-"), std::string::npos) << message;
        EXPECT_NE(message.find("mvdb check"), std::string::npos) << message;
        EXPECT_EQ(ReadFileBytes(categoryFile()), category);
    }
    // No ".damaged-" copy may exist: the copy is only named, never written.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace mvdb::test
