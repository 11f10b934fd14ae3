// The listings: status, categories, media, clients, users and info, each on
// the sample database, as JSON and as text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "cli/text_codec.h"
#include "support/temp_folder.h"
#include "tools/sample_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

using nlohmann::json;

// The fixture adds nothing to SampleDatabaseTest; it only gives the listing tests a suite of their
// own.
class ListingTest : public SampleDatabaseTest {};

// The titles of the items of a `media --json` listing.
std::vector<std::string> Titles(const json& listing) {
    std::vector<std::string> titles;
    // Assigning item["title"] to a std::string throws if the title is not a JSON string. The
    // titles keep listing order, so comparisons check order as well.
    for (const json& item : listing["items"]) titles.push_back(item["title"]);
    return titles;
}

TEST_F(ListingTest, StatusNamesTheFilesAndCountsLiveAndDeletedRecords) {
    const json status = RunToolJson({"status"});
    EXPECT_EQ(status["locations"]["categoryFile"], categoryFile());
    EXPECT_EQ(status["locations"]["mediaFile"], mediaFile());
    EXPECT_EQ(status["locations"]["clientFile"], clientFile());
    EXPECT_EQ(status["locations"]["infoFolder"], infoFolder());
    EXPECT_EQ(status["hostName"], "mediaserver");
    // The reported code page must be the one cli::DatabaseCodePage gives.
    EXPECT_EQ(status["codePage"], cli::DatabaseCodePage());
    // Read from the files: the tool never holds the database to read it.
    EXPECT_FALSE(status["writer"].get<bool>());
    EXPECT_EQ(status["countsFrom"], "files");
    // Live and deleted records are counted apart. The 22 live media here match the 22 items the
    // media listing shows.
    const json expected = {{"categories", {{"live", 4}, {"deleted", 1}}},
                           {"media", {{"live", 22}, {"deleted", 1}}},
                           {"clients", {{"live", 1}, {"deleted", 0}}},
                           {"users", {{"live", 1}, {"deleted", 0}}}};
    // nlohmann compares objects by key and value regardless of order, so this also rules out any
    // extra kind of record.
    EXPECT_EQ(status["counts"], expected);
}

TEST_F(ListingTest, StatusCountsFromTheFilesWhileAnotherProgramHoldsTheDatabase) {
    OpenDatabase server;
    ASSERT_TRUE(server.ok());
    const json status = RunToolJson({"status"});
    EXPECT_FALSE(status["writer"].get<bool>());
    EXPECT_EQ(status["countsFrom"], "files");
    EXPECT_EQ(status["counts"]["categories"]["deleted"], 1);
    EXPECT_EQ(status["counts"]["media"]["live"], 22);
    EXPECT_EQ(status["counts"]["users"]["live"], 1);
    // A change needs the library's handle and says why it cannot go on.
    const ToolRun run = RunTool({"add-category", "New", "--parent", "0"});
    // A refused change exits with 1; bad arguments and damaged files exit with 2 elsewhere in
    // these tests.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("open in another program"), std::string::npos) << run.err;
}

// The listings read the files themselves while another program holds the
// database, and show what the holder has written.
TEST_F(ListingTest, ListingsReadTheFilesWhileAnotherProgramHoldsTheDatabase) {
    // Outputs are keyed by each command's last word: categories, media, night, clients, users and
    // 21. No two are equal, so no entry overwrites another.
    std::map<std::string, json> free;
    const std::vector<std::vector<std::string>> listings = {
        {"categories"}, {"media"}, {"media", "--find", "night"}, {"clients"}, {"users"}, {"info", "21"}};
    // These reference outputs are taken before any other program holds the database.
    for (const auto& args : listings) free[args.back()] = RunToolJson(args);
    OpenDatabase server;
    ASSERT_TRUE(server.ok());
    for (const auto& args : listings) {
        std::vector<std::string> withJson = args;
        // The raw output is run here rather than through RunToolJson, so that stderr and the exit
        // code can be checked too.
        withJson.push_back("--json");
        const ToolRun run = RunTool(withJson);
        EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
        EXPECT_EQ(run.err, "") << args[0];
        // With no callback and exceptions off, json::parse returns a discarded value for bad text.
        // Broken output then fails the comparison instead of throwing.
        EXPECT_EQ(json::parse(run.out, nullptr, false), free[args.back()]) << args[0];
    }
    // Saving a piece of info works beside the holder too.
    const ToolRun piece = RunTool({"info", "21", "3", "--out", "-"});
    EXPECT_EQ(piece.exitCode, 0) << piece.err;
    // Ten bytes is the size piece 3 of item 21 is listed with in the info test.
    EXPECT_EQ(piece.out.size(), 10u);
}

TEST_F(ListingTest, CategoriesShowFlagBitsNoNameIsKnownFor) {
    // The flags are read as hexadecimal, as the 0x80000020 in the text listing shows.
    ASSERT_EQ(RunTool({"add-category", "Odd", "--parent", "0", "--flags", "80000020"}).exitCode, 0);
    const json categories = RunToolJson({"categories"})["categories"];
    // Odd is a child of Root added last. In tree order it follows Films and its child Kids, so it
    // comes last.
    const json& odd = categories.back();
    ASSERT_EQ(odd["name"], "Odd");
    // The named bit 0x20 gets its name; the high bit, which has no name, is shown as unknown with
    // its value.
    EXPECT_EQ(odd["flagNames"], json({"no-removal", "unknown 0x80000000"}));
    const ToolRun text = RunTool({"categories"});
    EXPECT_NE(text.out.find("0x80000020 (no-removal, unknown 0x80000000)"), std::string::npos) << text.out;
}

TEST_F(ListingTest, CategoriesComeInTreeOrderWithDepthsAndItemCounts) {
    const json categories = RunToolJson({"categories"})["categories"];
    // The deleted category that status counts is left out here.
    ASSERT_EQ(categories.size(), 4u);  // the deleted one is not shown
    const std::vector<std::tuple<int, std::string, int, int>> expected = {
        {0, "Root", 0, 0}, {1, LiveVideoName(), 1, 20}, {2, "Films", 1, 1}, {3, "Kids", 2, 1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [id, name, depth, items] = expected[i];
        EXPECT_EQ(categories[i]["categoryId"], id);
        EXPECT_EQ(categories[i]["name"], name);
        EXPECT_EQ(categories[i]["depth"], depth);
        EXPECT_EQ(categories[i]["items"], items);
        EXPECT_TRUE(categories[i]["reachable"].get<bool>());
    }
    EXPECT_EQ(categories[1]["flagNames"], json({"system", "no-removal", "no-addition", "live-video"}));
    // The exact table is checked only where InWesternCodePage holds; elsewhere the JSON checks
    // above stand alone.
    if (!InWesternCodePage()) return;

    const ToolRun text = RunTool({"categories"});
    // Each depth level indents the name two more spaces inside its column.
    EXPECT_EQ(text.out,
              "id  items  name          flags\n"
              " 0      0  Root          0x1 (system)\n"
              " 1     20    Live Video  0x1061 (system, no-removal, no-addition, live-video)\n"
              " 2      1    Films       0x0\n"
              " 3      1      Kids      0x0\n");
}

TEST_F(ListingTest, MediaFiltersByCategoryTimeAndText) {
    EXPECT_EQ(RunToolJson({"media"})["items"].size(), 22u);  // not the deleted one
    EXPECT_EQ(Titles(RunToolJson({"media", "--category", "3"})), std::vector<std::string>{"Cartoon Hour"});
    // Seeded channels carry the time 0; the two added items carry the time of their addition.
    EXPECT_EQ(Titles(RunToolJson({"media", "--changed-since", "1"})),
              (std::vector<std::string>{"Night Film", "Cartoon Hour"}));
    // A calendar day after every item's time matches nothing, and the answer is an empty list, not
    // an error.
    EXPECT_EQ(Titles(RunToolJson({"media", "--changed-since", "2038-01-01"})), std::vector<std::string>{});
    // Any case, in the title or the location or the key.
    EXPECT_EQ(Titles(RunToolJson({"media", "--find", "NIGHT"})), std::vector<std::string>{"Night Film"});
    EXPECT_EQ(Titles(RunToolJson({"media", "--find", "file://cartoon"})),
              std::vector<std::string>{"Cartoon Hour"});
    EXPECT_EQ(Titles(RunToolJson({"media", "--find", "night-KEY"})), std::vector<std::string>{"Night Film"});
    // Filters combine, so an item must pass both the text search and the category.
    EXPECT_EQ(Titles(RunToolJson({"media", "--find", "o", "--category", "2"})), std::vector<std::string>{});
    // The deleted item is not searched, even though its text would match.
    EXPECT_EQ(Titles(RunToolJson({"media", "--find", "gone"})), std::vector<std::string>{});  // deleted

    const json item = RunToolJson({"media", "--category", "2"})["items"][0];
    EXPECT_EQ(item["index"], Sample::kNightFilm);
    EXPECT_EQ(item["location"], "file://Night Film");
    EXPECT_EQ(item["hostName"], "mediaserver");
    EXPECT_EQ(item["mediaType"], 0x100);
}

// An item a line, each as nlohmann prints it, between the lines that open
// and close the listing.
TEST_F(ListingTest, MediaJsonHasAnItemALine) {
    const ToolRun run = RunTool({"media", "--json", "--category", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const json item = RunToolJson({"media", "--category", "2"})["items"][0];
    // The exact layout is an opening line, each item dumped compactly with the replace handler,
    // and a closing line.
    EXPECT_EQ(run.out, "{\"formatVersion\":1,\"items\":[\n" +
                           item.dump(-1, ' ', false, json::error_handler_t::replace) + "\n]}\n");
    // An empty listing still has both framing lines.
    EXPECT_EQ(RunTool({"media", "--json", "--find", "nothing like it"}).out,
              "{\"formatVersion\":1,\"items\":[\n]}\n");
    const std::string all = RunTool({"media", "--json"}).out;
    EXPECT_EQ(json::parse(all)["items"].size(), 22u);
    // 22 items plus the opening and closing lines make 24 newlines, so no item spans lines.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 22 + 2);
}

TEST_F(ListingTest, MediaRefusesABadTimeAndAMissingCategory) {
    const ToolRun badTime = RunTool({"media", "--changed-since", "yesterday"});
    // An argument that cannot be read exits with 2, while a category that is missing or deleted
    // exits with 1.
    EXPECT_EQ(badTime.exitCode, 2);
    EXPECT_NE(badTime.err.find("is not a time"), std::string::npos);
    const ToolRun missing = RunTool({"media", "--category", "9"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "mvdb: category 9 does not exist\n");
    // Category 4 is the sample's deleted one, beside the four live ids 0 to 3.
    EXPECT_EQ(RunTool({"media", "--category", "4"}).err, "mvdb: category 4 is deleted\n");
}

TEST_F(ListingTest, MediaTableShowsTheChosenColumns) {
    const ToolRun run = RunTool({"media", "--category", "1", "--find", "channel05"});
    // An item whose time is 0 shows - under updated, and type and flags are shown in hexadecimal.
    EXPECT_EQ(run.out,
              "index  title      location  category   type  flags  updated\n"
              "    4  Channel05  LIVE:TV5         1  0x300    0x0  -\n");
}

TEST_F(ListingTest, ClientsAndUsersAreListedApartWithoutPasswords) {
    const json clients = RunToolJson({"clients"})["clients"];
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0]["name"], "tv-box");
    // A plain client has no user, shown as null.
    EXPECT_TRUE(clients[0]["user"].is_null());

    const json users = RunToolJson({"users"})["users"];
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0]["index"], 1);
    EXPECT_EQ(users[0]["user"]["name"], "alice");
    EXPECT_EQ(users[0]["user"]["level"], 4);
    EXPECT_FALSE(users[0]["deleted"].get<bool>());

    // Both the text and the JSON output of each command must carry neither the password's text nor
    // a password key.
    for (const char* command : {"users", "clients"}) {
        for (const std::string& output : {RunTool({command}).out, RunTool({command, "--json"}).out}) {
            EXPECT_EQ(output.find("s3cret"), std::string::npos);
            EXPECT_EQ(output.find("\"password\""), std::string::npos);
        }
    }
    EXPECT_NE(RunTool({"users"}).out.find("    1  alice      4  live"), std::string::npos);
}

TEST_F(ListingTest, InfoListsThePiecesAndSavesOne) {
    const json info = RunToolJson({"info", "21"});
    // Item 21 has pieces 0 and 3; the info numbers need not be consecutive.
    EXPECT_EQ(info["pieces"], json::parse(R"([{"number":0,"type":0,"size":5,"fileMissing":false},
                                              {"number":3,"type":3,"size":10,"fileMissing":false}])"));
    // An item without pieces gives an empty array, not null.
    EXPECT_EQ(RunToolJson({"info", "20"})["pieces"], json::array());

    const std::string out = folder_ / "piece.bin";
    const json saved = RunToolJson({"info", "21", "3", "--out", out});
    EXPECT_EQ(saved["size"], 10);
    EXPECT_EQ(ReadFileBytes(out), "0123456789");
    EXPECT_EQ(RunTool({"info", "21", "0", "--out", "-"}).out, "hello");
}

TEST_F(ListingTest, InfoExplainsWhatIsMissing) {
    // This deletes only the file of piece 3 of item 21; the piece stays listed, now marked
    // fileMissing.
    std::filesystem::remove(infoPath("MVDB21-3.dat"));
    EXPECT_TRUE(RunToolJson({"info", "21"})["pieces"][1]["fileMissing"].get<bool>());
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"info", "21", "3", "--out", folder_ / "x"},
         "mvdb: item 21 info 3: there is no such info, or its file is missing\n"},
        {{"info", "21", "9", "--out", folder_ / "x"}, "mvdb: item 21 info 9: no such info number"},
        {{"info", "99"}, "mvdb: media item 99 does not exist\n"},
        {{"info", "22"}, "mvdb: media item 22 is deleted\n"},
    };
    for (const auto& [args, message] : cases) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 1) << args[1] << " " << args[2];
        // rfind at position 0 checks that the error starts with the message. The info 9 message
        // has no newline, so more may follow it.
        EXPECT_EQ(run.err.rfind(message, 0), 0u) << run.err;
    }
    // A piece number without --out gives the piece no destination, which is a usage error.
    EXPECT_EQ(RunTool({"info", "21", "3"}).exitCode, 2);  // where to?
}

// A listing never causes a reset: when opening would replace a damaged
// file with a fresh one, the read-only commands refuse and point to
// `mvdb check`, and every file stays exactly as it was.
TEST_F(ListingTest, ReadOnlyCommandsRefuseToOpenAFileTheLibraryWouldReplace) {
    const auto patched = [](std::string bytes, size_t at, const std::string& with) {
        // Replacing with.size() bytes by with keeps the file's length; only the damage changes.
        bytes.replace(at, with.size(), with);
        return bytes;
    };
    const std::string category = ReadFileBytes(categoryFile());
    const std::string media = ReadFileBytes(mediaFile());
    const std::string client = ReadFileBytes(clientFile());
    struct Damage {
        const char* name;
        std::string file;
        std::string bytes;
    };
    const std::vector<Damage> damages = {
        {"category file with a wrong magic", categoryFile(), patched(category, 0, "m")},
        {"media file cut inside its account block", mediaFile(), media.substr(0, 100)},
        {"client file with a damaged account block", clientFile(),
         patched(client, kAccountPasswordLengthAt, std::string("\x46\0\0\0", 4))},
    };
    const std::vector<std::vector<std::string>> commands = {{"status"},  {"categories"}, {"media"},
                                                            {"clients"}, {"users"},      {"info", "21"}};
    for (const Damage& damage : damages) {
        WriteFileBytes(damage.file, damage.bytes);
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(std::string(damage.name) + ": " + command[0]);
            const ToolRun run = RunTool(command);
            // A read-only command meeting damage the library would repair by replacing the file
            // exits with 2 and names mvdb check.
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_NE(run.err.find("mvdb check"), std::string::npos) << run.err;
            // The damaged file must be byte for byte as written, with no reset or repair.
            EXPECT_EQ(ReadFileBytes(damage.file), damage.bytes);
        }
        // Restored, the database lists again.
        WriteFileBytes(categoryFile(), category);
        WriteFileBytes(mediaFile(), media);
        WriteFileBytes(clientFile(), client);
        EXPECT_EQ(RunTool({"categories"}).exitCode, 0) << damage.name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
        // No file whose name holds .damaged- may appear in the folder, so no damaged file was set
        // aside and replaced.
        EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos) << entry.path();
    }
}

}  // namespace
}  // namespace mvdb::test
