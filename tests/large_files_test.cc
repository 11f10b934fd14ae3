// Files and catalogues past what 32 bits count: offsets beyond 2 GB and
// 4 GB through the platform's file calls, a media file whose records lie
// there, and a catalogue that outgrows a 32-bit address space. The files are
// sparse: only the bytes written take disk space.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "platform/platform.h"
#include "support/records.h"
#include "support/temp_folder.h"
#include "support/test_database.h"

namespace mvdb {
namespace {

constexpr uint64_t kTwoGiB = uint64_t{1} << 31;
constexpr uint64_t kFourGiB = uint64_t{1} << 32;

TEST(LargeFileTest, OffsetsPastTwoAndFourGigabytesReadWriteAndLock) {
    test::TempFolder folder;
    const std::string path = folder / "sparse.db";
    std::unique_ptr<platform::File> file = platform::OpenAlways(path);
    ASSERT_TRUE(file);
    // Each offset would land elsewhere if cut to 31 or 32 bits.
    const std::vector<uint64_t> offsets = {kTwoGiB - 64, kTwoGiB + 64, kFourGiB - 64, kFourGiB + 64};
    for (uint64_t offset : offsets) {
        const std::string text = "at " + std::to_string(offset);
        ASSERT_EQ(file->WriteAt(offset, text.data(), text.size()), static_cast<int64_t>(text.size()))
            << offset;
    }
    const std::string last = "at " + std::to_string(offsets.back());
    EXPECT_EQ(file->Size(), static_cast<int64_t>(offsets.back() + last.size()));
    for (uint64_t offset : offsets) {
        const std::string text = "at " + std::to_string(offset);
        std::string read(text.size(), '\0');
        EXPECT_EQ(file->ReadAt(offset, read.data(), read.size()), static_cast<int64_t>(read.size()))
            << offset;
        EXPECT_EQ(read, text);
    }
    // The holes read as zeros, and nothing was written at the offsets cut short.
    char hole[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(file->ReadAt(kFourGiB - 256, hole, sizeof hole), static_cast<int64_t>(sizeof hole));
    EXPECT_EQ(std::string(hole, sizeof hole), std::string(sizeof hole, '\0'));
    EXPECT_EQ(file->ReadAt(64, hole, sizeof hole), static_cast<int64_t>(sizeof hole));
    EXPECT_EQ(std::string(hole, sizeof hole), std::string(sizeof hole, '\0'));
    // A read that starts past 4 GB stops at the end of the file.
    std::string tail(64, '\0');
    EXPECT_EQ(file->ReadAt(offsets.back(), tail.data(), tail.size()), static_cast<int64_t>(last.size()));

#if !defined(_WIN32)
    // Range locks past 4 GB are their own ranges, not those 4 GB lower.
    std::unique_ptr<platform::File> other = platform::OpenAlways(path);
    ASSERT_TRUE(other);
    EXPECT_TRUE(file->TryLockRange(kFourGiB + 100, 1));
    EXPECT_FALSE(other->TryLockRange(kFourGiB + 100, 1));
    EXPECT_TRUE(other->TryLockRange(100, 1));
    EXPECT_TRUE(other->TryLockRange(kTwoGiB + 100, 1));
    EXPECT_FALSE(file->TryLockRange(kTwoGiB + 100, 1));
#endif
}

// The media file as the library lays it out: the count at byte 170, element
// i (a MediaInfo and its 264-byte info area) at byte 174 + 1224 * i.
constexpr uint64_t kCountOffset = 170;
constexpr uint64_t kElementSize = 1224;
uint64_t ElementOffset(uint64_t index) { return 174 + kElementSize * index; }

// The first records past 2 GB and past 4 GB, each the first of its block of
// 1,024, so that reading it reads no other written record.
constexpr int32_t kPast2GiB = 1755136;
constexpr int32_t kPast4GiB = 3509248;
static_assert(174 + kElementSize * kPast2GiB > kTwoGiB && kPast2GiB % 1024 == 0);
static_assert(174 + kElementSize * kPast4GiB > kFourGiB && kPast4GiB % 1024 == 0);

// A media file grown to 3.5 million items, written only at the two far ones:
// the catalogue opens, reads and changes them in place.
class LargeMediaFileTest : public test::DatabaseTest {
protected:
    void SetUp() override {
        MediaInfo item = test::Media("template");
        std::vector<char> element(kElementSize, '\0');
        {
            test::OpenDatabase db;
            ASSERT_TRUE(db.ok());
            const int32_t index = AddMediaInfo(db.get(), &item);
            ASSERT_GE(index, 0);
            db.Close();
            std::unique_ptr<platform::File> file = platform::OpenExistingForRead(mediaFile());
            ASSERT_TRUE(file);
            ASSERT_EQ(file->ReadAt(ElementOffset(index), element.data(), element.size()),
                      static_cast<int64_t>(element.size()));
        }
        std::unique_ptr<platform::File> file = platform::OpenAlways(mediaFile());
        ASSERT_TRUE(file);
        for (int32_t index : {kPast2GiB, kPast4GiB}) {
            MediaInfo distant{};
            std::memcpy(&distant, element.data(), sizeof distant);
            std::snprintf(distant.title, sizeof distant.title, "item %d", index);
            distant.recordIndex = index;
            std::memcpy(element.data(), &distant, sizeof distant);
            ASSERT_EQ(file->WriteAt(ElementOffset(index), element.data(), element.size()),
                      static_cast<int64_t>(element.size()));
        }
        const int32_t count = kPast4GiB + 1;
        ASSERT_EQ(file->WriteAt(kCountOffset, &count, sizeof count), 4);
        fileSize_ = file->Size();
    }

    static std::string Title(MVDB_HANDLE handle, int32_t index) {
        MediaInfo info{};
        const int32_t result = GetMediaInfo(handle, index, &info);
        if (result != 0) return "result " + std::to_string(result);
        return info.title;
    }

    int64_t fileSize_ = 0;
};

TEST_F(LargeMediaFileTest, ItemsPastTwoAndFourGigabytesAreReadAndChangedInPlace) {
    {
        test::OpenDatabase db;
        ASSERT_TRUE(db.ok());
        EXPECT_EQ(GetMediaCount(db.get()), kPast4GiB + 1);
        EXPECT_EQ(Title(db.get(), kPast2GiB), "item 1755136");
        EXPECT_EQ(Title(db.get(), kPast4GiB), "item 3509248");
        MediaInfo changed{};
        ASSERT_EQ(GetMediaInfo(db.get(), kPast4GiB, &changed), 0);
        std::snprintf(changed.title, sizeof changed.title, "renamed far away");
        EXPECT_EQ(ReplaceMediaInfo(db.get(), kPast4GiB, &changed), 0);
        EXPECT_EQ(changed.recordIndex, kPast4GiB);
    }
    // The change was written at its own place, not 4 GB lower, and the file
    // neither grew nor shrank.
    std::unique_ptr<platform::File> file = platform::OpenExistingForRead(mediaFile());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), fileSize_);
    char title[32] = {};
    ASSERT_EQ(file->ReadAt(ElementOffset(kPast4GiB) + 4, title, sizeof title - 1), 31);
    EXPECT_STREQ(title, "renamed far away");
    ASSERT_EQ(file->ReadAt(ElementOffset(kPast4GiB) - kFourGiB + 4, title, sizeof title - 1), 31);
    EXPECT_STRNE(title, "renamed far away");
    file.reset();

    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(GetMediaCount(db.get()), kPast4GiB + 1);
    EXPECT_EQ(Title(db.get(), kPast4GiB), "renamed far away");
    EXPECT_EQ(Title(db.get(), kPast2GiB), "item 1755136");
}

// Takes all but `keep` bytes of the free address space, so the test reaches
// the end of a 32-bit address space after a few megabytes instead of two or
// four gigabytes; gives it back when it goes.
class AddressSpaceSqueeze {
public:
    explicit AddressSpaceSqueeze(size_t keep) {
        size_t chunk = size_t{1} << 30;
        while (chunk >= (size_t{1} << 16)) {
            void* taken = Reserve(chunk);
            if (taken != nullptr) {
                taken_.push_back({taken, chunk});
                continue;
            }
            chunk /= 2;
        }
        // Give back enough for the library to work in until it runs out.
        size_t returned = 0;
        while (returned < keep && !taken_.empty()) {
            returned += taken_.back().size;
            Release(taken_.back());
            taken_.pop_back();
        }
    }
    ~AddressSpaceSqueeze() {
        for (const Region& region : taken_) Release(region);
    }
    AddressSpaceSqueeze(const AddressSpaceSqueeze&) = delete;
    AddressSpaceSqueeze& operator=(const AddressSpaceSqueeze&) = delete;

private:
    struct Region {
        void* at;
        size_t size;
    };
#if defined(_WIN32)
    static void* Reserve(size_t n) { return VirtualAlloc(nullptr, n, MEM_RESERVE, PAGE_NOACCESS); }
    static void Release(const Region& region) { VirtualFree(region.at, 0, MEM_RELEASE); }
#else
    static void* Reserve(size_t n) {
        void* at = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        return at == MAP_FAILED ? nullptr : at;
    }
    static void Release(const Region& region) { munmap(region.at, region.size); }
#endif
    std::vector<Region> taken_;
};

// A search reads every record: 4.3 GB of them cannot fit a 32-bit process.
// Running out of memory is an answer like any other failure: the call says
// so, and the handle, its records and its files stay sound.
TEST_F(LargeMediaFileTest, RunningOutOfAddressSpaceAnswersAnErrorAndChangesNothing) {
    if (sizeof(void*) != 4) GTEST_SKIP() << "needs a 32-bit address space";
    test::OpenDatabase db;
    ASSERT_TRUE(db.ok());
    {
        AddressSpaceSqueeze squeeze(size_t{96} << 20);
        EXPECT_LT(SearchMedia(db.get(), "file://template", ""), 0);
        MediaInfo item = test::Media("one more");
        EXPECT_LT(AddMediaInfo(db.get(), &item), 0);
    }
    EXPECT_EQ(GetMediaCount(db.get()), kPast4GiB + 1);
    EXPECT_EQ(Title(db.get(), kPast4GiB), "item 3509248");
    MediaInfo changed{};
    ASSERT_EQ(GetMediaInfo(db.get(), kPast2GiB, &changed), 0);
    std::snprintf(changed.title, sizeof changed.title, "still changes");
    EXPECT_EQ(ReplaceMediaInfo(db.get(), kPast2GiB, &changed), 0);
    db.Close();

    test::OpenDatabase again;
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(GetMediaCount(again.get()), kPast4GiB + 1);
    EXPECT_EQ(Title(again.get(), kPast2GiB), "still changes");
}

}  // namespace
}  // namespace mvdb
