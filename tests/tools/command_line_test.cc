// What an administrator meets before any database work: the version, help,
// wrong commands, errors as JSON, and output that cannot be written.
#include <gtest/gtest.h>

#include "cli/text_codec.h"
#include "mvdb.h"
#include "support/temp_folder.h"
#include "tools/sample_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

using nlohmann::json;

TEST(CommandLineTest, VersionIsTheHeadersVersion) {
    const ToolRun run = RunTool({"--version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, std::string("mvdb ") + MVDB_VERSION_STRING + "\n");
    EXPECT_EQ(std::to_string(MVDB_VERSION_MAJOR) + "." + std::to_string(MVDB_VERSION_MINOR) + "." +
                  std::to_string(MVDB_VERSION_PATCH),
              MVDB_VERSION_STRING);
}

TEST(CommandLineTest, AnUnknownCommandIsNamed) {
    const ToolRun text = RunTool({"stauts"});
    EXPECT_EQ(text.exitCode, 2);
    EXPECT_NE(text.err.find("unknown command \"stauts\""), std::string::npos) << text.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "stauts"}, {"--data-dir", "somewhere", "stauts", "--json"}}) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2);
        const json error = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(error.is_object()) << run.out;
        EXPECT_NE(error["error"].get<std::string>().find("unknown command \"stauts\""), std::string::npos)
            << run.out;
    }
}

TEST(CommandLineTest, EveryCommandsHelpShowsTheGlobalOptions) {
    for (const char* command : {"status", "media", "add-media", "dump", "check"}) {
        const ToolRun run = RunTool({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        for (const char* option : {"--data-dir DIR", "--json", "--create"}) {
            EXPECT_NE(run.out.find(option), std::string::npos) << command << " --help lacks " << option;
        }
    }
}

class ToolErrorsTest : public SampleDatabaseTest {};

// With --json every failure is a JSON object on standard output, with the
// exit status the text form has.
TEST_F(ToolErrorsTest, ErrorsAreJsonWithTheSameExitStatus) {
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"del-media", "9999"}, 1, "9999"},                     // refused by the library
        {{"dump", "/no/such/file.db"}, 2, "/no/such/file.db"},  // unreadable file
        {{"media", "--category", "x"}, 2, "--category"},        // wrong command line
        {{"bogus"}, 2, "unknown command \"bogus\""},            // no such command
    };
    for (const Case& c : cases) {
        const ToolRun text = RunTool(c.args);
        EXPECT_EQ(text.exitCode, c.exitCode) << c.args[0];
        std::vector<std::string> withJson = c.args;
        withJson.push_back("--json");
        const ToolRun run = RunTool(withJson);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[0];
        const json error = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(error.is_object()) << c.args[0] << ": " << run.out;
        EXPECT_EQ(error["code"], c.exitCode);
        EXPECT_EQ(error["formatVersion"], 1);
        EXPECT_NE(error["error"].get<std::string>().find(c.message), std::string::npos) << error.dump();
    }
}

TEST_F(ToolErrorsTest, EveryJsonResultCarriesTheFormatVersion) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status"},
                                                 {"categories"},
                                                 {"media"},
                                                 {"check"},
                                                 {"dump", categoryFile()}}) {
        EXPECT_EQ(RunToolJson(args)["formatVersion"], 1) << args[0];
    }
}

// The smaller promises of the command line, each once: every message starts
// with "mvdb:", --json answers even --version as JSON, a user's listing
// shows nothing of the password, and a file that cannot be read is named
// with the reason.
TEST_F(ToolErrorsTest, MessagesAndJsonKeepTheirShapeEverywhere) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"media", "--category"},
                                                 {"media", "--no-such-option"},
                                                 {"add-media", "--title", "T"},
                                                 {"import", "/no/such/file.jsonl"}}) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.exitCode, 2) << args[0] << " " << args[1];
        EXPECT_EQ(run.err.rfind("mvdb: ", 0), 0u) << run.err;
    }
    EXPECT_NE(RunTool({"import", "/no/such/file.jsonl"}).err.find("cannot read /no/such/file.jsonl: "),
              std::string::npos);

    const json version = RunToolJson({"--json", "--version"});
    EXPECT_EQ(version["version"], MVDB_VERSION_STRING);
    EXPECT_EQ(version["formatVersion"], 1);

    const json users = RunToolJson({"users"})["users"];
    ASSERT_EQ(users.size(), 1u);
    for (const json& fields : {users[0], users[0]["user"]}) {
        for (const auto& [key, value] : fields.items()) {
            EXPECT_EQ(key.find("password"), std::string::npos) << key << " = " << value;
        }
    }
}

#if !defined(_WIN32)
// "In any case" holds for every letter of the database's code page, not
// only ASCII: accented Latin letters in 1252, full-width ones in 932. (Not
// on Windows: its runner passes arguments in the ANSI code page, not UTF-8.)
TEST_F(ToolErrorsTest, FindIgnoresTheCaseOfLettersBeyondAscii) {
    const bool shiftJis = cli::DatabaseCodePage() == 932;
    const std::string title = shiftJis
                                  ? "\xEF\xBD\x83\xEF\xBD\x81\xEF\xBD\x86\xEF\xBD\x85 Society"  // ｃａｆｅ
                                  : "Caf\xC3\xA9 Society";                                      // Café
    const std::vector<std::string> queries =
        shiftJis ? std::vector<std::string>{"\xEF\xBC\xA3\xEF\xBC\xA1\xEF\xBC\xA6\xEF\xBC\xA5",  // ＣＡＦＥ
                                            "\xEF\xBD\x83\xEF\xBC\xA1\xEF\xBD\x86\xEF\xBD\x85 SOCIETY"}
                 : std::vector<std::string>{"CAF\xC3\x89", "caf\xC3\xA9 SOCIETY", "cAf\xC3\x89"};
    ASSERT_EQ(RunTool({"add-media", "--title", title, "--location", "file://cafe"}).exitCode, 0);
    for (const std::string& query : queries) {
        const json items = RunToolJson({"media", "--find", query})["items"];
        ASSERT_EQ(items.size(), 1u) << query;
        EXPECT_EQ(items[0]["title"], title);
    }
}

// Output that never arrives on a full disk is a failure; a reader that
// closed the pipe ends the command quietly, with the status a shell gives a
// process ended by SIGPIPE.
TEST_F(ToolErrorsTest, OutputThatCannotBeWrittenFails) {
    // Enough items that listings fail while they are still being written.
    std::string items;
    for (int i = 0; i < 4000; ++i) {
        items += "{\"kind\":\"media\",\"title\":\"Item " + std::to_string(i) + "\",\"location\":\"/media/" +
                 std::to_string(i) + ".ts\"}\n";
    }
    ASSERT_EQ(RunToolThroughPipes({"import", "-"}, items).exitCode, 0);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"status"},
                                                 {"--version"},
                                                 {"dump", mediaFile(), "--json"},
                                                 {"media"},
                                                 {"media", "--json"},
                                                 {"export"}}) {
        const ToolRun full = RunToolWithOutput(args, "/dev/full");
        EXPECT_EQ(full.exitCode, 1) << args[0];
        // Said once, however the command noticed it.
        EXPECT_EQ(full.err, "mvdb: cannot write the output (is the disk full?)\n") << args[0];
        const ToolRun closed = RunToolThroughPipes(args, "", true);
        EXPECT_EQ(closed.exitCode, 141) << args[0];
        EXPECT_EQ(closed.err, "") << args[0];
    }
}

// `import -` reads standard input, as `dump -` does.
TEST_F(ToolErrorsTest, ImportReadsStandardInput) {
    const ToolRun run = RunToolThroughPipes(
        {"import", "-"}, "{\"kind\":\"media\",\"title\":\"Piped\",\"location\":\"/piped.ts\"}\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(RunToolJson({"media", "--find", "piped"})["items"].size(), 1u);
}

// A file given as the data folder is named as what it is.
TEST_F(ToolErrorsTest, AFileGivenAsTheDataFolderIsNamedAsNoFolder) {
    const ToolRun run = RunTool({"--data-dir", categoryFile(), "status"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("is not a folder"), std::string::npos) << run.err;
}

TEST_F(ToolErrorsTest, DumpReadsAFileFromAPipe) {
    const std::string bytes = ReadFileBytes(categoryFile());
    const json expected = RunToolJson({"dump", categoryFile()});
    for (const char* name : {"-", "/dev/stdin"}) {
        const ToolRun run = RunToolThroughPipes({"dump", name, "--json"}, bytes);
        ASSERT_EQ(run.exitCode, 0) << name << ": " << run.err;
        const json piped = json::parse(run.out, nullptr, false);
        ASSERT_TRUE(piped.is_object()) << run.out;
        EXPECT_EQ(piped["catalogue"], "category");
        EXPECT_EQ(piped["records"], expected["records"]) << name;
    }
}
#endif

}  // namespace
}  // namespace mvdb::test
