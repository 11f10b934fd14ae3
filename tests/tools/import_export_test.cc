// `mvdb export` and `mvdb import`: the catalogue as JSON Lines and back,
// one change for a whole file, a bad line named by its number with nothing
// imported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/temp_folder.h"
#include "tools/sample_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

using nlohmann::json;

// Runs the tool against the sample database and parses its JSON Lines output.
class ImportExportTest : public SampleDatabaseTest {
protected:
    // A file path inside the test's temporary folder.
    std::string Path(const std::string& name) const { return (folder_.path() / name).string(); }
    // Any arguments in `where` come before "export" as global options, such as --data-dir; a
    // failing run is recorded and its output is still returned.
    std::string Export(const std::vector<std::string>& where = {}) {
        std::vector<std::string> args = where;
        args.push_back("export");
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }
    static void Write(const std::string& path, const std::string& text) {
        // Binary mode, so the text reaches the file unchanged, with no newline translation.
        std::ofstream(path, std::ios::binary) << text;
    }
    // The lines parsed; each must read as nlohmann prints the object it
    // holds, as the tool's other JSON is printed.
    static std::vector<json> Lines(const std::string& text) {
        std::vector<json> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            // json::parse throws on a line that is not JSON, which fails the test.
            lines.push_back(json::parse(line));
            // Compact dump, with raw UTF-8 (ensure_ascii false) and invalid bytes replaced;
            // nlohmann's default object keeps its keys sorted, so the tool has to print sorted
            // keys with no spaces.
            EXPECT_EQ(lines.back().dump(-1, ' ', false, json::error_handler_t::replace), line);
        }
        return lines;
    }
};

TEST_F(ImportExportTest, ExportWritesEveryRecordAsOneVersionedObjectALine) {
    const std::vector<json> lines = Lines(Export());
    // 5 categories, 23 media items, 1 client and 1 user, deleted ones included.
    ASSERT_EQ(lines.size(), 5u + 23u + 2u);
    std::map<std::string, int> kinds;
    for (const json& line : lines) {
        EXPECT_EQ(line["formatVersion"], 1);
        ++kinds[line["kind"]];
    }
    EXPECT_EQ(kinds["category"], 5);
    EXPECT_EQ(kinds["media"], 23);
    EXPECT_EQ(kinds["client"], 1);
    EXPECT_EQ(kinds["user"], 1);
    EXPECT_EQ(lines[5 + Sample::kNightFilm]["title"], "Night Film");
    EXPECT_EQ(lines[5 + Sample::kGone]["deleted"], true);
    EXPECT_EQ(lines.back()["user"]["name"], "alice");
}

#if !defined(_WIN32)
// Only the POSIX build can point the tool at a second database (--data-dir).
TEST_F(ImportExportTest, ExportThenImportIntoANewDatabaseGivesTheSameCatalogue) {
    const std::string exported = Export();
    Write(Path("catalogue.jsonl"), exported);
    const std::string fresh = Path("fresh");
    const json done =
        RunToolJson({"--data-dir", fresh, "--create", "import", "--replace", Path("catalogue.jsonl")});
    EXPECT_EQ(done["imported"]["media"], 23);
    EXPECT_EQ(done["formatVersion"], 1);
    // The round trip has to be exact: the fresh database's export is byte for byte the first
    // export.
    EXPECT_EQ(Export({"--data-dir", fresh}), exported);
    // The user came along, her scrambled password in "clientData".
    const json users = RunToolJson({"--data-dir", fresh, "users"});
    EXPECT_EQ(users["users"].size(), 1u);
}

// The info pieces travel in base64; a replacing import of an export with
// info makes a database that exports byte for byte the same, an inline
// text coming back as piece 0 in an info file.
TEST_F(ImportExportTest, AnExportWithInfoRestoresEveryPieceByteForByte) {
    // Writes a zero-terminated text into Night Film's info area in the record itself; the export
    // is expected to show it as piece 0.
    PutBytes(mediaFile(), MediaAt(Sample::kNightFilm) + kInfoAreaAt + 4, std::string("a synopsis") + '\0');
    std::string exported = RunTool({"export", "--with-info"}).out;
    std::vector<json> lines = Lines(exported);
    const json& cartoon = lines[5 + Sample::kCartoon];
    ASSERT_EQ(cartoon["info"].size(), 2u);
    EXPECT_EQ(cartoon["info"][0], json({{"number", 0}, {"type", 0}, {"size", 5}, {"data", "aGVsbG8="}}));
    EXPECT_EQ(cartoon["info"][1]["number"], 3);
    EXPECT_EQ(lines[5 + Sample::kNightFilm]["info"][0]["data"], "YSBzeW5vcHNpcw==");
    EXPECT_FALSE(lines[5 + Sample::kGone].contains("info"));
    // Every byte value, in a piece of a length that needs padding.
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // 256 + 7 = 263 bytes, and 263 = 87 × 3 + 2, so the piece's base64 ends in one '=' of padding.
    bytes += bytes.substr(0, 7);
    {
        // The block closes the database before the tool opens it again.
        OpenDatabase db;
        // Stores the 263 bytes as piece 5 of the cartoon, which then has 3 pieces.
        ASSERT_EQ(
            SetAddInfo(db.get(), Sample::kCartoon, 5, static_cast<int32_t>(bytes.size()), 5, bytes.data()),
            0);
    }
    exported = RunTool({"export", "--with-info"}).out;
    EXPECT_EQ(Lines(exported)[5 + Sample::kCartoon]["info"].size(), 3u);

    Write(Path("with-info.jsonl"), exported);
    const std::string fresh = Path("fresh");
    const ToolRun run =
        RunTool({"--data-dir", fresh, "--create", "import", "--replace", Path("with-info.jsonl")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RunTool({"--data-dir", fresh, "export", "--with-info"}).out, exported);
    const ToolRun piece =
        RunTool({"--data-dir", fresh, "info", std::to_string(Sample::kCartoon), "5", "--out", "-"});
    EXPECT_EQ(piece.out, bytes);
    EXPECT_EQ(RunTool({"--data-dir", fresh, "check"}).exitCode, 0);
    // Without the flag the pieces stay out, as before.
    EXPECT_EQ(RunTool({"--data-dir", fresh, "export"}).out.find("\"info\""), std::string::npos);
}

// A piece whose file is gone stops the export, named; the lines before it
// are written.
TEST_F(ImportExportTest, AnExportWithInfoNamesAMissingPieceAfterTheLinesBefore) {
    // Removes the file behind piece 3 of item 21.
    std::filesystem::remove(files().InfoFile("MVDB21-3.dat"));
    const ToolRun run = RunTool({"export", "--with-info"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "mvdb: item 21 info 3: its info file is missing\n");
    const std::vector<json> lines = Lines(run.out);
    // The export stops at the cartoon, so the output holds the 5 category lines and the items
    // before it, the last of them Night Film.
    ASSERT_EQ(lines.size(), 5u + Sample::kCartoon);
    EXPECT_EQ(lines.back()["title"], "Night Film");
}

// A piece that cannot be stored is named with its line; nothing is
// imported, the former pieces included.
TEST_F(ImportExportTest, ABadPieceIsNamedAndNothingIsImported) {
    const auto item = [](const std::string& info) {
        return "{\"kind\":\"media\",\"location\":\"/a.ts\",\"info\":" + info + "}\n";
    };
    const struct {
        std::string info;
        std::string message;
    } cases[] = {
        {"[{\"number\":1,\"type\":1,\"data\":\"aGVsbG8\"}]", "line 2: info 1: \"data\" is not base64"},
        {"[{\"number\":1,\"type\":1,\"data\":\"aGV*bG8=\"}]", "line 2: info 1: \"data\" is not base64"},
        {"[{\"number\":1,\"type\":1,\"size\":4,\"data\":\"aGVsbG8=\"}]",
         "line 2: info 1: \"size\" is not the length of its data (5 bytes)"},
        {"[{\"number\":8,\"type\":8,\"data\":\"\"}]", "line 2: info number 8 is not 0 to 7"},
        {"[{\"number\":2,\"type\":3,\"data\":\"\"}]",
         "line 2: info 2 has type 3; a piece's type is its number"},
        {"[{\"number\":2,\"data\":\"\"},{\"number\":2,\"data\":\"\"}]", "line 2: info 2 comes twice"},
        {"[{\"number\":2}]", "line 2: info 2 has no \"data\" text"},
        {"{\"number\":2}", "line 2: \"info\" is not a list of pieces"},
    };
    const std::string before = RunTool({"export", "--with-info"}).out;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        Write(Path("bad.jsonl"), item("[{\"number\":0,\"data\":\"eA==\"}]") + item(c.info));
        for (const char* mode : {"--replace", ""}) {
            std::vector<std::string> args = {"import", Path("bad.jsonl")};
            // An empty mode means an appending import, with no extra argument.
            if (*mode != '\0') args.push_back(mode);
            const ToolRun run = RunTool(args);
            EXPECT_NE(run.exitCode, 0);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
            EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
        }
    }
    // After every refused import, the export, pieces included, is unchanged.
    EXPECT_EQ(RunTool({"export", "--with-info"}).out, before);
}
#endif

TEST_F(ImportExportTest, AppendingAddsTheFilesItemsAfterTheLast) {
    // One category line, one blank line, a live media item, a deleted one and a client.
    Write(Path("more.jsonl"),
          "{\"kind\":\"category\",\"categoryId\":2,\"name\":\"Films\",\"formatVersion\":1}\n"
          "\n"
          "{\"kind\":\"media\",\"title\":\"Day Film\",\"location\":\"/films/day.ts\",\"categoryId\":2}\n"
          "{\"kind\":\"media\",\"title\":\"Old\",\"location\":\"/films/old.ts\",\"deleted\":true}\n"
          "{\"kind\":\"client\",\"name\":\"radio\"}\n");
    const ToolRun run = RunTool({"import", Path("more.jsonl")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<json> lines = Lines(Export());
    // The category line only names one that exists; the deleted item is skipped.
    ASSERT_EQ(lines.size(), 5u + 24u + 3u);
    const json& added = lines[5 + 23];
    EXPECT_EQ(added["title"], "Day Film");
    EXPECT_EQ(added["recordIndex"], 23);
    EXPECT_EQ(added["categoryId"], 2);
    // The line gives no host name; the item takes the database's host name.
    EXPECT_EQ(added["hostName"], "mediaserver");
    EXPECT_GT(added["updateTime"], 0);
    EXPECT_EQ(RunToolJson({"clients"})["clients"].size(), 2u);
}

TEST_F(ImportExportTest, ABadLineIsNamedByItsNumberAndNothingIsImported) {
    const std::string good = "{\"kind\":\"media\",\"title\":\"A\",\"location\":\"/a.ts\"}\n";
    const struct {
        std::string third;
        std::string message;
    } cases[] = {
        {"{\"kind\":\"media\",", "line 3: not JSON"},
        {"[1,2]", "line 3: not a JSON object"},
        {"{\"title\":\"x\"}", "line 3: \"kind\" is missing"},
        {"{\"kind\":\"song\"}", "line 3: unknown kind \"song\""},
        {"{\"kind\":\"media\",\"title\":\"x\"}", "line 3: \"location\" is missing"},
        {"{\"kind\":\"media\",\"location\":\"/b\",\"categoryId\":\"two\"}",
         "line 3: \"categoryId\" is not a whole number"},
        {"{\"kind\":\"media\",\"location\":\"" + std::string(300, 'x') + "\"}",
         "line 3: \"location\" is longer than 259 bytes"},
        {"{\"kind\":\"media\",\"location\":\"/b\",\"formatVersion\":2}", "line 3: formatVersion 2 is not 1"},
        {"{\"kind\":\"media\",\"location\":\"/b\",\"categoryId\":9}", "line 3: category 9 does not exist"},
        {"{\"kind\":\"media\",\"location\":\"/b\",\"categoryId\":1}",
         "line 3: category 1 forbids adding media"},
        {"{\"kind\":\"client\",\"name\":\"TV-BOX\"}", "line 3: a live record of that name exists already"},
        {"{\"kind\":\"user\",\"name\":\"bob\"}", "line 3: a user's name starts with"},
    };
    const std::string before = Export();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.third);
        Write(Path("bad.jsonl"), good + good + c.third + "\n" + good);
        const ToolRun run = RunTool({"import", Path("bad.jsonl")});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    }
    // None of the refused files changed the catalogue.
    EXPECT_EQ(Export(), before);
}

}  // namespace
}  // namespace mvdb::test
