// `mvdb check`: finds each kind of damage in the files, and nothing in a
// sound database; exits 0, 1 or 2.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>

#include "format/journal_frame.h"
#include "support/temp_folder.h"
#include "tools/sample_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

using nlohmann::json;

// Names all three files explicitly, so check reads the given paths rather than the configured
// ones.
class CheckCommandTest : public SampleDatabaseTest {
protected:
    json CheckAll(int expectedExit) {
        return RunToolJson({"check", categoryFile(), mediaFile(), clientFile()}, expectedExit);
    }
};

TEST_F(CheckCommandTest, ASoundDatabaseHasNoFindings) {
    // The configured files, and the same files named on the command line
    // (the info folder is then found beside the media file).
    for (const json& report : {RunToolJson({"check"}), CheckAll(0)}) {
        EXPECT_TRUE(report["sound"].get<bool>());
        EXPECT_EQ(report["findings"], json::array());
        ASSERT_EQ(report["files"].size(), 3u);
        EXPECT_EQ(report["files"][0]["catalogue"], "category");
        EXPECT_EQ(report["files"][0]["records"], 5);
        EXPECT_EQ(report["files"][1]["catalogue"], "media");
        EXPECT_EQ(report["files"][1]["records"], 23);
        EXPECT_EQ(report["files"][2]["catalogue"], "client");
    }
    const ToolRun text = RunTool({"check"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.out, "checked 3 files, 30 records: sound\n");
}

TEST_F(CheckCommandTest, ReadsTheFilesWhileAnotherProgramHasTheDatabaseOpen) {
    // The library keeps the database open while check reads the files alongside it.
    OpenDatabase server;
    ASSERT_TRUE(server.ok());
    EXPECT_TRUE(RunToolJson({"check"})["sound"].get<bool>());
}

// A journal that a crash (or a running server) left with changes in it is
// no damage: check judges the files as the journal makes them, and leaves
// the journal as it is.
TEST_F(CheckCommandTest, JudgesTheFilesAsTheJournalMakesThem) {
    // The journal lives beside the media file.
    const std::string journal =
        (std::filesystem::path(mediaFile()).parent_path() / format::kJournalFileName).string();
    // Builds a journal with a header and one frame that writes the byte 'M' at offset 0 of the
    // media file. Check must still find the database sound.
    format::JournalChange change;
    change.writes.push_back({format::JournalFile::kMedia, 0, {'M'}});
    std::vector<uint8_t> bytes = format::EncodeJournalHeader(7);
    const std::vector<uint8_t> frame = format::EncodeFrame(7, 1, change);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    WriteFileBytes(journal, std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(RunToolJson({"check"})["sound"].get<bool>());
    // Check only reads the journal; its bytes are unchanged.
    EXPECT_EQ(ReadFileBytes(journal), std::string(bytes.begin(), bytes.end()));

    // A change in the journal that files an item in a missing category is
    // found, though the file itself is sound.
    format::JournalChange damage;
    // The frame writes category id 9 into Night Film's categoryId field, copied with memcpy in the
    // machine's byte order. The media file itself stays sound, so the finding can only come from
    // replaying the journal.
    const int32_t missing = 9;
    std::vector<uint8_t> category(sizeof missing);
    std::memcpy(category.data(), &missing, sizeof missing);
    damage.writes.push_back({format::JournalFile::kMedia,
                             MediaAt(Sample::kNightFilm) + offsetof(MediaInfo, categoryId), category});
    std::vector<uint8_t> damaged = format::EncodeJournalHeader(7);
    const std::vector<uint8_t> damagingFrame = format::EncodeFrame(7, 1, damage);
    damaged.insert(damaged.end(), damagingFrame.begin(), damagingFrame.end());
    WriteFileBytes(journal, std::string(damaged.begin(), damaged.end()));
    const json report = RunToolJson({"check"}, 1);
    ASSERT_EQ(report["findings"].size(), 1u);
    EXPECT_EQ(report["findings"][0]["file"], mediaFile());
    EXPECT_NE(report["findings"][0]["message"].get<std::string>().find("category 9"), std::string::npos);

    // A torn frame is no change: nothing to replay.
    bytes.resize(bytes.size() - 1);
    WriteFileBytes(journal, std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(RunToolJson({"check"})["sound"].get<bool>());

    const json status = RunToolJson({"status"});
    EXPECT_EQ(status["journal"]["bytes"], bytes.size());
    EXPECT_EQ(status["journal"]["pendingChanges"], 0);
}

// One kind of damage. apply corrupts the files, file is a member pointer that picks the path the
// finding must name, record is empty for findings about a whole file, and message is a substring
// of the finding.
struct Damage {
    const char* name;
    std::function<void(const DatabaseFiles&)> apply;
    std::string DatabaseFiles::*file;  // where the finding is
    std::optional<uint64_t> record;
    const char* message;  // part of the one finding expected
};

// Lets gtest print a parameter by its name instead of its bytes.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

class CheckDamageTest : public CheckCommandTest, public ::testing::WithParamInterface<Damage> {};

// Each damage must produce exactly one finding and exit 1. Any extra finding fails the test, and
// the report is dumped.
TEST_P(CheckDamageTest, FindsTheDamageAndNothingElse) {
    const Damage& damage = GetParam();
    damage.apply(files());
    const json report = CheckAll(1);
    EXPECT_FALSE(report["sound"].get<bool>());
    ASSERT_EQ(report["findings"].size(), 1u) << report["findings"].dump(2);
    const json& finding = report["findings"][0];
    EXPECT_EQ(finding["file"], files().*damage.file);
    // A finding about a whole file carries a JSON null record.
    EXPECT_EQ(finding["record"], damage.record ? json(*damage.record) : json(nullptr));
    EXPECT_NE(finding["message"].get<std::string>().find(damage.message), std::string::npos)
        << finding["message"];
}

// The offsets follow the messages. In category records, +4 is the id, +528 the status and +532 the
// parent. In media records, +0 is the size, +852 the flags and +856 the category. In client
// records, +12 is the name, +84 the flags and +88 the index. Cutting the client file to 100 bytes
// leaves 74 of the 144-byte account block, so the block starts 26 bytes in. Flags 0xFFFFFFFF with
// unknown bits 0xFFFFFFE3 leave 0x1C as the known bits. "TV-BOX" in record 1 clashes with record
// 0's "tv-box" regardless of case.
const Damage kDamages[] = {
    {"WrongMagic", [](const DatabaseFiles& f) { PutBytes(f.categories, 0, "Xarovale"); },
     &DatabaseFiles::categories, std::nullopt, "does not start with the magic"},
    {"CutAccountBlock", [](const DatabaseFiles& f) { Truncate(f.clients, 100); }, &DatabaseFiles::clients,
     std::nullopt, "the account block is cut short: 74 of 144 bytes"},
    {"CountLargerThanTheFile", [](const DatabaseFiles& f) { PutInt32(f.media, kCountAt, 30); },
     &DatabaseFiles::media, std::nullopt, "the count says 30 records, but the file holds only 23"},
    {"NegativeCount", [](const DatabaseFiles& f) { PutInt32(f.clients, kCountAt, -1); },
     &DatabaseFiles::clients, std::nullopt, "the record count is negative"},
    {"ParentIsATombstone",
     [](const DatabaseFiles& f) { PutInt32(f.categories, CategoryAt(Sample::kKids) + 532, Sample::kOld); },
     &DatabaseFiles::categories, Sample::kKids, "category 3 \"Kids\" has the parent 4, which is deleted"},
    {"ParentOutOfRange",
     [](const DatabaseFiles& f) { PutInt32(f.categories, CategoryAt(Sample::kKids) + 532, 40); },
     &DatabaseFiles::categories, Sample::kKids, "has the parent 40, which does not exist"},
    {"IdDiffersFromPosition",
     [](const DatabaseFiles& f) { PutInt32(f.categories, CategoryAt(Sample::kOld) + 4, 7); },
     &DatabaseFiles::categories, Sample::kOld, "has the id 7"},
    {"WrongRecordSize", [](const DatabaseFiles& f) { PutInt32(f.media, MediaAt(Sample::kGone), 0); },
     &DatabaseFiles::media, Sample::kGone, "has the record size 0 instead of 960"},
    {"ItemInAMissingCategory",
     [](const DatabaseFiles& f) { PutInt32(f.media, MediaAt(Sample::kNightFilm) + 856, 9); },
     &DatabaseFiles::media, Sample::kNightFilm,
     "\"Night Film\" is filed in category 9, which does not exist"},
    {"ItemInADeletedCategory",
     [](const DatabaseFiles& f) { PutInt32(f.media, MediaAt(Sample::kNightFilm) + 856, Sample::kOld); },
     &DatabaseFiles::media, Sample::kNightFilm, "is filed in category 4, which is deleted"},
    {"InfoAreaInNoMode",
     [](const DatabaseFiles& f) { PutInt32(f.media, MediaAt(Sample::kNightFilm) + kInfoAreaAt, 2); },
     &DatabaseFiles::media, Sample::kNightFilm, "the info area's mode 2 is neither 0 nor 1"},
    // Values no writer produces, even when their bits also read as "deleted".
    {"MediaFlagsNoWriterSets",
     [](const DatabaseFiles& f) { PutInt32(f.media, MediaAt(Sample::kGone) + 852, -1); },
     &DatabaseFiles::media, Sample::kGone,
     "\"Gone\" has the flags 0xFFFFFFFF, with the unknown bits 0xFFFFFFE3"},
    {"InfoModeOfADeletedItem",
     [](const DatabaseFiles& f) { PutInt32(f.media, MediaAt(Sample::kGone) + kInfoAreaAt, -1); },
     &DatabaseFiles::media, Sample::kGone, "the info area's mode -1 is neither 0 nor 1"},
    {"CategoryStatusNoWriterSets",
     [](const DatabaseFiles& f) { PutInt32(f.categories, CategoryAt(Sample::kFilms) + 528, 8); },
     &DatabaseFiles::categories, Sample::kFilms, "has the status 0x8, neither 0 (live) nor 0x4 (deleted)"},
    {"ClientFlagsNoWriterSets", [](const DatabaseFiles& f) { PutInt32(f.clients, ClientAt(0) + 84, -1); },
     &DatabaseFiles::clients, 0, "has the flags 0xFFFFFFFF, neither 0 (live) nor 4 (deleted)"},
    {"InfoFileMissing", [](const DatabaseFiles& f) { std::filesystem::remove(f.InfoFile("MVDB21-3.dat")); },
     &DatabaseFiles::media, Sample::kCartoon, "info 3 (10 bytes) has no file MVDB21-3.dat"},
    {"InfoFileOfTheWrongSize",
     [](const DatabaseFiles& f) { WriteFileBytes(f.InfoFile("MVDB21-3.dat"), "0123"); },
     &DatabaseFiles::media, Sample::kCartoon, "MVDB21-3.dat holds 4 bytes, the item says 10"},
    {"InfoFileOfNoPiece", [](const DatabaseFiles& f) { WriteFileBytes(f.InfoFile("MVDB20-6.dat"), "stray"); },
     &DatabaseFiles::media, std::nullopt, "MVDB20-6.dat (5 bytes) belongs to no piece of info"},
    {"ClientNameUsedTwice",
     [](const DatabaseFiles& f) { PutBytes(f.clients, ClientAt(1) + 12, std::string("TV-BOX\0", 7)); },
     &DatabaseFiles::clients, 1, "has the name of record 0"},
    {"ClientIndexDiffersFromPosition",
     [](const DatabaseFiles& f) { PutInt32(f.clients, ClientAt(1) + 88, 0); }, &DatabaseFiles::clients, 1,
     "says it is record 0"},
};

// Each instance is named after its damage.
INSTANTIATE_TEST_SUITE_P(Fixtures, CheckDamageTest, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return info.param.name; });

TEST_F(CheckCommandTest, ParentsThatFormALoopLeaveBothCategoriesUnreachable) {
    // Films now has Kids as its parent while Kids has Films, so neither reaches the Root. Films is
    // reported first, and Kids' finding names the loop.
    PutInt32(categoryFile(), CategoryAt(Sample::kFilms) + 532, Sample::kKids);
    const json findings = CheckAll(1)["findings"];
    ASSERT_EQ(findings.size(), 2u) << findings.dump(2);
    EXPECT_EQ(findings[0]["record"], Sample::kFilms);
    EXPECT_EQ(findings[1]["record"], Sample::kKids);
    EXPECT_NE(findings[1]["message"].get<std::string>().find("parents form a loop"), std::string::npos);
}

TEST_F(CheckCommandTest, ADeletedRootLeavesItsChildrenWithoutALiveParent) {
    // Status 4 marks the Root deleted. That gives three findings: the Root itself, category 1
    // whose parent is 0, and Films.
    PutInt32(categoryFile(), CategoryAt(0) + 528, 4);
    const json findings = CheckAll(1)["findings"];
    ASSERT_EQ(findings.size(), 3u) << findings.dump(2);
    EXPECT_EQ(findings[0]["message"], "the Root at position 0 is deleted");
    EXPECT_EQ(findings[1]["message"],
              "category 1 \"" + LiveVideoName() + "\" has the parent 0, which is deleted");
    EXPECT_EQ(findings[2]["record"], Sample::kFilms);
}

TEST_F(CheckCommandTest, PrintsOneLinePerFindingAndASummary) {
    // Text lines have the form "path: record N: message", and a finding about a whole file has no
    // record part. With the client count at -1, none of its 2 records is counted, so 30 becomes
    // 28.
    PutInt32(mediaFile(), MediaAt(Sample::kNightFilm) + 856, 9);
    PutInt32(clientFile(), kCountAt, -1);
    const ToolRun run = RunTool({"check"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              mediaFile() +
                  ": record 20: item 20 \"Night Film\" is filed in category 9, which does not exist\n" +
                  clientFile() + ": the record count is negative (-1)\n" +
                  "checked 3 files, 28 records: 2 findings\n");
}

TEST_F(CheckCommandTest, AFileThatCannotBeReadGivesTwoWhateverElseIsFound) {
    PutInt32(mediaFile(), MediaAt(Sample::kNightFilm) + 856, 9);
    // A file that cannot be read gets an error string in its files entry and forces exit 2, even
    // though a finding also exists.
    const json report = RunToolJson({"check", categoryFile(), mediaFile(), folder_ / "missing.db"}, 2);
    EXPECT_EQ(report["findings"].size(), 1u);
    ASSERT_EQ(report["files"].size(), 3u);
    EXPECT_TRUE(report["files"][2]["error"].is_string());
    EXPECT_TRUE(report["files"][1]["error"].is_null());
    EXPECT_FALSE(report["sound"].get<bool>());
}

TEST_F(CheckCommandTest, TellsTheCatalogueByRecordSizeOrIsTold) {
    // A copy under an unfamiliar name is recognised as a category file from its record size. An
    // empty client file offers no record to judge by, so it exits 2 unless --type names the
    // catalogue.
    const std::string copy = folder_ / "backup.bin";
    std::filesystem::copy_file(categoryFile(), copy);
    EXPECT_EQ(RunToolJson({"check", copy})["files"][0]["catalogue"], "category");
    // An empty client file: neither the name nor a record tells.
    const std::string empty = folder_ / "empty.bin";
    std::filesystem::copy_file(clientFile(), empty);
    PutInt32(empty, kCountAt, 0);
    EXPECT_EQ(RunTool({"check", empty}).exitCode, 2);
    EXPECT_EQ(RunToolJson({"check", "--type", "client", empty})["files"][0]["catalogue"], "client");
}

TEST_F(CheckCommandTest, ListsAtMostTwentyFindingsOfOneKindPerFile) {
    // Setting the size field of all 23 items to 1 gives 23 findings of one kind. The report lists
    // 20 of them and adds one summary finding, "and 3 more", for 21 in total.
    for (int32_t index = 0; index < 23; ++index) PutInt32(mediaFile(), MediaAt(index), 1);
    const json findings = RunToolJson({"check", mediaFile()}, 1)["findings"];
    ASSERT_EQ(findings.size(), 21u);
    EXPECT_EQ(findings[20]["message"], "and 3 more: records whose size field is wrong");
}

}  // namespace
}  // namespace mvdb::test
