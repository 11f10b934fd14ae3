// Salvage: a table of damaged files, each salvaged into a new database
// that must keep every record the damage did not touch, open, and be found
// sound by the checker; and the `salvage` command around it.
#include "salvage/salvage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <random>
#include <set>
#include <sstream>

#include "cli/file_checker.h"
#include "salvage/salvaged_tree.h"
#include "support/records.h"
#include "support/temp_folder.h"
#include "tools/sample_database.h"
#include "tools/tool_runner.h"

namespace mvdb::test {
namespace {

using format::Catalogue;
using nlohmann::json;

// SetUp's assertions show media positions start here: the first item added gets position 20, so
// item i sits at 20 + i.
constexpr int kLiveChannels = 20;
constexpr int kItems = 40;
constexpr int kClients = 6;
// Item 3, position 23, is one of the three items SetUp gives info pieces. The database check at
// the end looks for its piece 3 only when this record survived the damage whole.
constexpr int32_t kItemWithInfo = kLiveChannels + 3;

// SalvageDamage done to the bytes of one file.
struct SalvageDamage {
    // Label for the case. It is passed to SCOPED_TRACE and becomes the first column of the printed
    // table.
    const char* kind;
    // The catalogue whose file gets damaged. The other two files are written to the case folder
    // unchanged.
    Catalogue file;
    // Mutates the file's full byte image in place. It may overwrite, zero, truncate, erase or
    // insert bytes.
    std::function<void(std::string&)> apply;
    // The damaged file's name; default: the library's name with a
    // ".damaged-<time>" suffix, as the library keeps such copies.
    const char* fileName = nullptr;
};

// Overwrites four bytes in host byte order without changing the string's length. For example,
// PutWord(b, 170, -7) replaces bytes 170..173.
void PutWord(std::string& bytes, uint64_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Byte offset of the record at a position: kRecordsOffset + fileRecordSize * position. The cast to
// uint64_t comes before the multiply, so the product is computed in 64 bits. For position 2 this
// is kRecordsOffset + 2 * fileRecordSize.
uint64_t RecordAt(Catalogue kind, int32_t position) {
    return format::kRecordsOffset + format::FormatOf(kind).fileRecordSize * static_cast<uint64_t>(position);
}

// Each seed gives the same byte positions on every run, so a failure repeats. XOR with 0x5A always
// changes a chosen byte, but a position drawn twice is flipped back. That means fewer than `flips`
// bytes may end up differing.
void FlipBytes(std::string& bytes, int flips, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> where(0, bytes.size() - 1);
    for (int i = 0; i < flips; ++i) bytes[where(random)] ^= static_cast<char>(0x5A);
}

// Built once, on first call, as a function-local static and then shared by reference. Only the
// zeroed-header case sets its own file name, so salvage has to recognise that file's catalogue
// from its records.
const std::vector<SalvageDamage>& DamageTable() {
    static const std::vector<SalvageDamage> table = {
        {"magic overwritten", Catalogue::kCategory, [](std::string& b) { b.replace(0, 8, "Damaged!"); }},
        {"count far beyond the file", Catalogue::kMedia, [](std::string& b) { PutWord(b, 170, 0x41414141); }},
        {"count negative", Catalogue::kClient, [](std::string& b) { PutWord(b, 170, -7); }},
        {"whole header zeroed, kind told by content", Catalogue::kCategory,
         [](std::string& b) { std::fill(b.begin(), b.begin() + 174, '\0'); }, "broken.bin"},
        {"a record's size field", Catalogue::kMedia,
         [](std::string& b) { PutWord(b, RecordAt(Catalogue::kMedia, 25), 0); }},
        {"torn last record", Catalogue::kMedia, [](std::string& b) { b.resize(b.size() - 700); }},
        {"4 KB of zeros in the middle", Catalogue::kMedia,
         [](std::string& b) { std::fill(b.begin() + 30000, b.begin() + 30000 + 4096, '\0'); }},
        {"cut short in the middle", Catalogue::kMedia, [](std::string& b) { b.resize(b.size() / 2 + 111); }},
        {"4 KB cut out of the middle", Catalogue::kMedia, [](std::string& b) { b.erase(30000, 4096); }},
        {"300 bytes put into the middle", Catalogue::kMedia,
         [](std::string& b) { b.insert(30000, std::string(300, '\x77')); }},
        {"24 random byte flips", Catalogue::kMedia, [](std::string& b) { FlipBytes(b, 24, 7); }},
        {"12 random byte flips", Catalogue::kCategory, [](std::string& b) { FlipBytes(b, 12, 11); }},
        {"a category's id overwritten", Catalogue::kCategory,
         [](std::string& b) { PutWord(b, RecordAt(Catalogue::kCategory, 5) + 4, 99); }},
        {"a parent category destroyed", Catalogue::kCategory,
         [](std::string& b) {
             // Overwrites the whole record at position 2 ("Films", parent of "Kids" at 3) with
             // 0xEE. This leaves Kids and the items filed under Films pointing at a category that
             // no longer reads as one.
             std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(RecordAt(Catalogue::kCategory, 2)), 592,
                         '\xEE');
         }},
        {"a client's flags overwritten", Catalogue::kClient,
         [](std::string& b) {
             // Client at position 2 keeps its name but gets the value 9 in its flags field.
             PutWord(b, RecordAt(Catalogue::kClient, 2) + offsetof(ClientInfo, clientFlags), 9);
         }},
        {"two categories' parents made a loop", Catalogue::kCategory,
         [](std::string& b) {
             // Sets the parent of category 2 ("Films") to 3 ("Kids"), whose own parent is 2.
             // Following parents then cycles 2 → 3 → 2.
             PutWord(b, RecordAt(Catalogue::kCategory, 2) + offsetof(CategoryInfo, parentId), 3);
         }},
        {"a client's name overwritten with another's", Catalogue::kClient,
         [](std::string& b) {
             // Writes nine bytes, "PLAYER-1" plus its terminator, over the name of "player-3". The
             // new name differs from client 1's "player-1" only in case.
             b.replace(RecordAt(Catalogue::kClient, 3) + offsetof(ClientInfo, clientName), 9,
                       std::string("PLAYER-1\0", 9));
         }},
        {"account block and count garbled", Catalogue::kMedia,
         [](std::string& b) { std::fill(b.begin() + 26, b.begin() + 174, '\xA5'); }},
    };
    // The reference stays valid for the whole program because the vector is static.
    return table;
}

// Whether two records are the same but for what the tree's repair may
// change: a category's parent, an item's category.
bool SameRecord(Catalogue kind, const char* a, const char* b) {
    // Records are compared as byte strings of the catalogue's file record size.
    const size_t size = format::FormatOf(kind).fileRecordSize;
    std::string left(a, size), right(b, size);
    // For categories and media, four bytes at the parent or category field are zeroed in both
    // copies. Two records that differ only there still compare equal. Clients are compared in
    // full, so the offset 0 chosen for them is never used.
    const size_t repairable = kind == Catalogue::kCategory ? offsetof(CategoryInfo, parentId)
                              : kind == Catalogue::kMedia  ? offsetof(MediaInfo, categoryId)
                                                           : 0;
    if (kind != Catalogue::kClient) {
        std::memset(left.data() + repairable, 0, 4);
        std::memset(right.data() + repairable, 0, 4);
    }
    return left == right;
}

// The bytes salvage puts where a record was lost.
std::string StandIn(Catalogue kind, int32_t position) {
    // Builds salvage's deleted-record value for this position and returns its raw bytes. Any kind
    // other than category or client is treated as media.
    if (kind == Catalogue::kCategory) {
        const CategoryInfo record = salvage::DeletedCategory(position);
        return std::string(reinterpret_cast<const char*>(&record), sizeof record);
    }
    if (kind == Catalogue::kClient) {
        const ClientInfo record = salvage::DeletedClient(position);
        return std::string(reinterpret_cast<const char*>(&record), sizeof record);
    }
    const format::MediaElement record = salvage::DeletedMedia(position);
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

class SalvageTest : public DatabaseTest {
protected:
    // Every case starts from the same database. Categories Films..Docs are added, with "Old" at 6
    // deleted. There are 40 items at positions 20..59, with item 29 deleted and info pieces on
    // items 23, 37 and 51. There are six clients at positions 0..5, with client 4 deleted.
    void SetUp() override {
        OpenDatabase db;
        ASSERT_TRUE(db.ok());
        const MVDB_HANDLE h = db.get();
        // 2 Films, 3 Kids (in Films), 4 Music, 5 Jazz (in Music), 6 Old
        // (deleted), 7 News, 8 Sport, 9 Tennis, 10 Golf (in Sport), 11 Docs.
        const std::vector<std::pair<const char*, int32_t>> categories = {
            {"Films", 0}, {"Kids", 2},  {"Music", 0},  {"Jazz", 4}, {"Old", 0},
            {"News", 0},  {"Sport", 0}, {"Tennis", 8}, {"Golf", 8}, {"Docs", 0}};
        for (const auto& [name, parent] : categories) {
            CategoryInfo category = Category(name, parent);
            ASSERT_GE(AddCategoryInfo(h, &category), 0);
        }
        // Leaves a deleted category record in the file, so salvage meets one that was already
        // deleted before any damage.
        ASSERT_EQ(DelCategoryInfo(h, 6, 0), 0);
        // Item i is filed in filedIn[i % 10]. For example, item 13 goes to 4 ("Music") and item 19
        // to 0, no category.
        const int32_t filedIn[] = {2, 3, 4, 5, 7, 8, 9, 10, 11, 0};
        for (int i = 0; i < kItems; ++i) {
            MediaInfo item = Media("Item " + std::to_string(i), filedIn[i % 10], "key" + std::to_string(i));
            ASSERT_EQ(AddMediaInfo(h, &item), kLiveChannels + i);
        }
        // Each of these items gets piece 0 with the five bytes "hello" and piece 3 with ten bytes.
        // The check after salvage expects size 10 for that piece.
        for (int32_t index : {kLiveChannels + 3, kLiveChannels + 17, kLiveChannels + 31}) {
            ASSERT_EQ(SetAddInfo(h, index, 0, 5, 0, "hello"), 0);
            ASSERT_EQ(SetAddInfo(h, index, 3, 10, 3, "0123456789"), 0);
        }
        // Position 29 (item 9) is deleted, so the media file also holds a deleted record.
        ASSERT_EQ(DelMediaInfo(h, kLiveChannels + 9), 0);
        for (int i = 0; i < kClients; ++i) {
            ClientInfo client{};
            std::snprintf(client.clientName, sizeof client.clientName, "player-%d", i);
            ASSERT_EQ(AddClientInfo(h, &client), i);
        }
        // Position 4 of the clients is deleted.
        ASSERT_EQ(DelClientInfo(h, 4), 0);
    }

    // Any kind that is not category or media maps to the client file.
    std::string PathOf(Catalogue kind) const {
        return kind == Catalogue::kCategory ? categoryFile()
               : kind == Catalogue::kMedia  ? mediaFile()
                                            : clientFile();
    }
};

// One row per damage case, describing only the damaged file. `touched` counts records whose exact
// bytes no longer occur anywhere in the damaged file. `kept` counts records matching at their own
// position in the output. `untouchedLost` counts records that were whole but not kept; each one
// also fails the test.
struct Row {
    std::string kind;
    std::string file;
    size_t records = 0;
    size_t touched = 0;
    size_t kept = 0;
    size_t untouchedLost = 0;
};

TEST_F(SalvageTest, KeepsEveryRecordTheDamageDidNotTouch) {
    std::vector<Row> rows;
    int caseNumber = 0;
    for (const SalvageDamage& damage : DamageTable()) {
        SCOPED_TRACE(damage.kind);
        // Each case gets its own numbered folder, so outputs and copied info folders from earlier
        // cases never mix.
        const std::string folder = folder_ / ("case" + std::to_string(++caseNumber));
        std::filesystem::create_directories(folder);
        // The info pieces are copied into the case folder's Info, beside the three files written
        // below.
        std::filesystem::copy(infoFolder(), folder + "/Info", std::filesystem::copy_options::recursive);
        std::vector<std::string> given;
        std::string original;
        std::string damaged;
        std::string damagedPath;
        // Every case writes all three catalogues. Only the damaged one is altered and, unless the
        // case names it, given the damaged-copy suffix.
        for (Catalogue kind : {Catalogue::kCategory, Catalogue::kMedia, Catalogue::kClient}) {
            std::string bytes = ReadFileBytes(PathOf(kind));
            std::string name = format::FormatOf(kind).fileName;
            if (kind == damage.file) {
                original = bytes;
                damage.apply(bytes);
                damaged = bytes;
                name = damage.fileName ? damage.fileName : name + ".damaged-20261211-120000";
            }
            given.push_back(folder + "/" + name);
            // Kept so the report's notes for this file can be matched by path further down.
            if (kind == damage.file) damagedPath = given.back();
            WriteFileBytes(given.back(), bytes);
        }

        salvage::SalvageReport report;
        const salvage::SalvageResult result = salvage::Salvage({given, folder + "/out", ""}, &report);
        // Salvage must finish on every case, however badly the file is damaged. Otherwise its
        // error text is shown and the case stops.
        ASSERT_EQ(result.status, salvage::SalvageStatus::kDone) << result.error;

        // The checker finds the new database sound.
        cli::CheckOptions check;
        check.files = {report.categoryFile, report.mediaFile, report.clientFile};
        check.infoFolder = report.infoFolder;
        // Any finding from the checker on the new files counts as a failure, not only unreadable
        // files.
        const cli::CheckReport checked = cli::CheckFiles(check, cli::TextCodec(cli::DatabaseCodePage()));
        EXPECT_FALSE(checked.AnyUnreadable());
        for (const cli::Finding& finding : checked.findings)
            ADD_FAILURE() << finding.file << ": " << finding.message;

        bool itemWithInfoKept = false;
        // Every record of every file that the damage left whole somewhere
        // in the file is in the new file at its position.
        for (Catalogue kind : {Catalogue::kCategory, Catalogue::kMedia, Catalogue::kClient}) {
            const bool isDamaged = kind == damage.file;
            // For undamaged catalogues, `before` and `after` are the same live file.
            const std::string before = isDamaged ? original : ReadFileBytes(PathOf(kind));
            const std::string after = isDamaged ? damaged : before;
            const std::string salvaged = ReadFileBytes(kind == Catalogue::kCategory ? report.categoryFile
                                                       : kind == Catalogue::kMedia  ? report.mediaFile
                                                                                    : report.clientFile);
            const size_t size = format::FormatOf(kind).fileRecordSize;
            Row row{damage.kind, format::FormatOf(kind).name};
            // The record count comes from the undamaged file. For example, a media file of
            // kRecordsOffset + 60 * fileRecordSize bytes gives 60.
            row.records = (before.size() - format::kRecordsOffset) / size;
            for (size_t p = 0; p < row.records; ++p) {
                const std::string record = before.substr(RecordAt(kind, static_cast<int32_t>(p)), size);
                // A record counts as whole if its exact bytes still appear anywhere in the damaged
                // file. Records that insertion or erasure only shifted therefore still count as
                // untouched.
                const bool whole = std::search(after.begin(), after.end(),
                                               std::boyer_moore_horspool_searcher(
                                                   record.begin(), record.end())) != after.end();
                const uint64_t at = RecordAt(kind, static_cast<int32_t>(p));
                // A short output file means the record at this position is missing, not that it
                // was read past the end.
                const bool kept =
                    salvaged.size() >= at + size && SameRecord(kind, record.data(), salvaged.data() + at);
                row.touched += !whole;
                row.kept += kept;
                // Assigned only on the media pass. It is true just when item 23 was both whole and
                // kept.
                if (kind == Catalogue::kMedia && p == kItemWithInfo) itemWithInfoKept = kept && whole;
                if (whole && !kept) {
                    ++row.untouchedLost;
                    ADD_FAILURE() << format::FormatOf(kind).name << " record " << p
                                  << " was not touched but is lost";
                }
            }
            // A lost position is one past the end of the output, or one that holds salvage's
            // deleted-record bytes. Positions that already held those same bytes before the damage
            // are not required in the report.
            if (isDamaged) {
                // Each position that kept nothing is in the report.
                std::set<int64_t> reported;
                for (const salvage::SalvageNote& note : report.leftOut)
                    if (note.position && note.file == damagedPath) reported.insert(*note.position);
                for (size_t p = 0; p < row.records; ++p) {
                    const uint64_t at = RecordAt(kind, static_cast<int32_t>(p));
                    const std::string standIn = StandIn(kind, static_cast<int32_t>(p));
                    const bool lost = salvaged.size() < at + size || salvaged.compare(at, size, standIn) == 0;
                    if (lost && before.compare(at, size, standIn) != 0) {
                        EXPECT_TRUE(reported.count(static_cast<int64_t>(p)))
                            << "record " << p << " lost unreported";
                    }
                }
                // Rows are added only for the damaged file, so there is one row per case.
                rows.push_back(row);
            }
        }

        // The new database opens.
        UseFolder({{"DBCATEGORY", report.categoryFile},
                   {"DBMEDIA", report.mediaFile},
                   {"DBHOST", report.clientFile},
                   {"DBINFODIR", report.infoFolder}});
        {
            // Opens through the folders set just above, so this open reads the salvaged database.
            OpenDatabase db;
            EXPECT_TRUE(db.ok());
            if (db.ok()) {
                EXPECT_GE(GetCategoryCount(db.get()), 1);
                // A kept item's info files came along.
                int32_t size = -1, type = -1;
                // The piece can only be expected if the item it belongs to survived.
                if (itemWithInfoKept) {
                    EXPECT_EQ(GetAddInfoType(db.get(), kItemWithInfo, 3, &size, &type), 0);
                    EXPECT_EQ(size, 10);
                }
            }
        }
        // Restores the default folders before the next case builds its own.
        UseFolder();
    }

    ASSERT_GE(rows.size(), 12u);
    std::ostringstream table;
    // Markdown table, with its numeric columns right-aligned, written to standard output.
    table << "| damage | file | records | touched | kept | untouched lost |\n|---|---|---:|---:|---:|---:|\n";
    for (const Row& row : rows) {
        table << "| " << row.kind << " | " << row.file << " | " << row.records << " | " << row.touched
              << " | " << row.kept << " | " << row.untouchedLost << " |\n";
    }
    std::cout << table.str();
}

}  // namespace
}  // namespace mvdb::test

namespace mvdb::test {
namespace {

class SalvageCommandTest : public SampleDatabaseTest {};

TEST_F(SalvageCommandTest, ReportsWhatItLeftOutAndWritesASoundDatabase) {
    const DatabaseFiles db = files();
    const std::string damaged = db.media + ".damaged-20261211-120000";
    std::string bytes = ReadFileBytes(db.media);
    // Item 21's size field is gone; behind the count lies a record of a
    // longer file the library rewrote shorter (position 23, past the 23
    // records counted).
    std::string leftover = bytes.substr(MediaAt(Sample::kNightFilm), format::kMediaFormat.fileRecordSize);
    // Position 23 is exactly one past the last counted position, 22.
    const int32_t past = 23;
    std::memcpy(leftover.data() + offsetof(MediaInfo, recordIndex), &past, sizeof past);
    // The copied record is appended after the last counted record, so only its content, not the
    // count, reaches it.
    bytes += leftover;
    // Zeroes the Cartoon record's first four bytes. The note expected below reports them as a
    // record size of 0 instead of 960.
    std::memset(bytes.data() + MediaAt(Sample::kCartoon), 0, 4);
    WriteFileBytes(damaged, bytes);

    const std::string out = folder_ / "rescued";
    // The three files are given in no fixed catalogue order, with media first. The JSON form is
    // parsed for the checks below.
    const json report = RunToolJson({"salvage", damaged, db.categories, db.clients, "--out", out});
    EXPECT_TRUE(report["sound"].get<bool>());
    // 23 media records are written and 22 are kept: every counted position except the Cartoon. The
    // record found past the count is reported and not written.
    EXPECT_EQ(report["written"]["media"], 23);
    EXPECT_EQ(report["written"]["categories"], 5);
    ASSERT_EQ(report["files"].size(), 3u);
    EXPECT_EQ(report["files"][0]["catalogue"], "media");
    EXPECT_EQ(report["files"][0]["kept"], 22);
    ASSERT_EQ(report["leftOut"].size(), 2u) << report.dump(1);
    EXPECT_EQ(report["leftOut"][0]["record"], Sample::kCartoon);
    EXPECT_NE(report["leftOut"][0]["message"].get<std::string>().find(
                  "the record has the record size 0 instead of 960"),
              std::string::npos);
    EXPECT_EQ(report["leftOut"][1]["record"], 23);
    EXPECT_NE(report["leftOut"][1]["message"].get<std::string>().find("behind the record count"),
              std::string::npos);
    // The Cartoon's info files belonged to a record that is lost.
    EXPECT_EQ(report["written"]["infoFiles"], 0);

    // The text form names each record left out; the database opens through --data-dir.
    const ToolRun again = RunTool({"salvage", damaged, "--out", folder_ / "again"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_NE(again.out.find("record 21: the record has the record size 0 instead of 960"), std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("check finds it sound"), std::string::npos) << again.out;
#if !defined(_WIN32)  // Windows takes the locations from the registry alone
    // The listing reads the salvaged folder named by --data-dir.
    const json listed = RunToolJson({"--data-dir", out, "media"});
    EXPECT_EQ(listed["items"].size(), 21u);  // 20 live channels and the Night Film; two deleted
#endif

    // A folder that holds something is refused, and so is a file that
    // cannot be read or two files of one catalogue.
    EXPECT_EQ(RunTool({"salvage", damaged, "--out", out}).exitCode, 1);
    EXPECT_EQ(RunTool({"salvage", folder_ / "missing.db", "--out", folder_ / "x"}).exitCode, 2);
    EXPECT_EQ(RunTool({"salvage", damaged, db.media, "--out", folder_ / "y"}).exitCode, 2);
    // Refused inputs leave no output folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "y"));
}

TEST_F(SalvageCommandTest, LeavesOutAnInfoPieceWhoseFileDoesNotMatch) {
    const DatabaseFiles db = files();
    // Cuts item 21's piece 3 to four bytes. Info pieces are stored as MVDB<item>-<piece>.dat, as
    // the checks at the end show.
    Truncate(db.InfoFile("MVDB21-3.dat"), 4);
    const std::string out = folder_ / "rescued";
    const json report = RunToolJson({"salvage", db.media, db.categories, db.clients, "--out", out});
    EXPECT_TRUE(report["sound"].get<bool>());
    // Only piece 0 of item 21 is copied. The shortened piece 3 is the single note in the report.
    EXPECT_EQ(report["written"]["infoFiles"], 1);
    ASSERT_EQ(report["leftOut"].size(), 1u) << report.dump(1);
    EXPECT_EQ(report["leftOut"][0]["record"], Sample::kCartoon);
    EXPECT_NE(report["leftOut"][0]["message"].get<std::string>().find("info 3 of item 21 is left out"),
              std::string::npos);
    EXPECT_EQ(ReadFileBytes(out + "/Info/MVDB21-0.dat"), "hello");
    EXPECT_FALSE(std::filesystem::exists(out + "/Info/MVDB21-3.dat"));
}

}  // namespace
}  // namespace mvdb::test
