// The writes of a flush's changes merged into the fewest writes: the files
// must end as the changes, made one by one in their order, would leave them.
#include "storage/write_merge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace mvdb {
namespace {

using format::FileWrite;
using format::JournalFile;

FileWrite Write(JournalFile file, uint64_t offset, const std::string& bytes) {
    return {file, offset, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// Three files of 32 bytes of '.', as `writes` leave them made one by one.
std::map<JournalFile, std::string> Apply(const std::vector<FileWrite>& writes) {
    std::map<JournalFile, std::string> files;
    for (JournalFile f : {JournalFile::kCategories, JournalFile::kMedia, JournalFile::kClients})
        files[f] = std::string(32, '.');
    for (const FileWrite& w : writes) {
        std::string& file = files[w.file];
        for (size_t i = 0; i < w.bytes.size(); ++i) file[w.offset + i] = static_cast<char>(w.bytes[i]);
    }
    return files;
}

struct MergeCase {
    const char* name;
    std::vector<std::vector<FileWrite>> changes;
    size_t mergedWrites;  // how many writes the merge makes
};

class MergeWritesTest : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeWritesTest, LeavesTheFilesAsTheChangesInTurnWouldInFewerWrites) {
    const MergeCase& c = GetParam();
    std::vector<FileWrite> oneByOne;
    std::vector<const std::vector<FileWrite>*> changes;
    for (const auto& change : c.changes) {
        oneByOne.insert(oneByOne.end(), change.begin(), change.end());
        changes.push_back(&change);
    }
    const std::vector<FileWrite> merged = MergeWrites(changes);
    EXPECT_EQ(Apply(merged), Apply(oneByOne));
    EXPECT_EQ(merged.size(), c.mergedWrites);
    // No byte is written that no change wrote: a merged write covers only
    // bytes of the changes' writes (the files start as dots, no write has one).
    for (const FileWrite& w : merged) {
        for (uint8_t b : w.bytes) EXPECT_NE(b, '.') << c.name;
    }
}

constexpr JournalFile kMedia = JournalFile::kMedia;
constexpr JournalFile kClients = JournalFile::kClients;

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeWritesTest,
    testing::Values(
        MergeCase{"nothing", {}, 0},
        MergeCase{"one change", {{Write(kMedia, 4, "abc"), Write(kMedia, 0, "N")}}, 2},
        // Records added one after another, each change writing the count again.
        MergeCase{"appends and a count",
                  {{Write(kMedia, 8, "aaaa"), Write(kMedia, 0, "1")},
                   {Write(kMedia, 12, "bbbb"), Write(kMedia, 0, "2")},
                   {Write(kMedia, 16, "cccc"), Write(kMedia, 0, "3")}},
                  2},
        MergeCase{"a later change wins where they overlap",
                  {{Write(kMedia, 2, "aaaaaa")}, {Write(kMedia, 4, "bb")}, {Write(kMedia, 3, "c")}},
                  1},
        MergeCase{"an earlier longer write under a later shorter one at the same offset",
                  {{Write(kMedia, 5, "aaaaaaa")}, {Write(kMedia, 5, "bb")}},
                  1},
        MergeCase{"a later longer write over an earlier one",
                  {{Write(kMedia, 5, "aa")}, {Write(kMedia, 4, "bbbbbb")}},
                  1},
        MergeCase{"writes with a gap stay apart", {{Write(kMedia, 0, "aa")}, {Write(kMedia, 3, "bb")}}, 2},
        MergeCase{"writes that touch become one", {{Write(kMedia, 3, "bb")}, {Write(kMedia, 0, "aaa")}}, 1},
        MergeCase{"the same offsets in different files stay apart",
                  {{Write(kMedia, 0, "aa"), Write(kClients, 0, "xx")}, {Write(kClients, 2, "yy")}},
                  2},
        MergeCase{"an empty write is no write", {{Write(kMedia, 10, "")}, {Write(kMedia, 0, "a")}}, 1}),
    [](const testing::TestParamInfo<MergeCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
}  // namespace mvdb
