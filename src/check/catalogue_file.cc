/*
 * Opens one database file for reading, reads its container header once when constructed, and then
 * serves its records by position. ReadHeader fills in the size, the magic text and whether it is
 * valid, the account block and the record count, each only as far as the file holds them. Tell,
 * RecordsHeld and ReadRecords all work from those fields and the one open handle. VisitRecords
 * pulls records through ReadRecords in blocks of 512, capped by RecordsToRead, so a file shorter
 * than its count is read only as far as its whole records go. Every catalogue lookup scans the
 * three-entry format table in order, so the first match wins.
 */
#include "check/catalogue_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace mvdb::check {

namespace {

// Records read from the disk at a time.
constexpr uint64_t kRecordsPerBlock = 512;

constexpr const CatalogueTraits (&kCatalogues)[3] = format::kCatalogueFormats;

// tolower gets the byte as unsigned char, so bytes above 127 never reach it as negative values.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// An unknown kind falls back to the first format, so callers always get a reference, never a
// failure.
const CatalogueTraits& TraitsOf(Catalogue kind) {
    for (const CatalogueTraits& traits : kCatalogues) {
        if (traits.kind == kind) return traits;
    }
    return kCatalogues[0];
}

// The word is lowered before the comparison, so it can only match a table name that holds no
// capital letters.
std::optional<Catalogue> CatalogueNamed(const std::string& word) {
    for (const CatalogueTraits& traits : kCatalogues) {
        if (Lower(word) == traits.name) return traits.kind;
    }
    return std::nullopt;
}

// The error_code overload keeps is_directory from throwing; a missing path is false here and is
// reported by the open below. errno is cleared first so that a stale value is never reported; an
// open that fails without setting errno gets the "not a plain file" text.
CatalogueFile::CatalogueFile(const std::string& path) : path_(path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) throw FileError(path + " is a folder");
    errno = 0;
    in_ = platform::OpenExistingForRead(path);
    if (!in_) {
        const int why = errno;
        throw FileError("cannot open " + path + ": " +
                        (why != 0 ? std::strerror(why) : std::string("not a plain file")));
    }
    ReadHeader();
}

CatalogueFile::CatalogueFile(const std::string& path, std::unique_ptr<platform::File> file)
    : path_(path), in_(std::move(file)) {
    if (!in_) throw FileError("cannot open " + path);
    ReadHeader();
}

// At most kRecordsOffset bytes are read. For a shorter file, every field lying past its end keeps
// its default: an empty or partial account, and no count.
void CatalogueFile::ReadHeader() {
    const int64_t end = in_->Size();
    if (end < 0) throw FileError("cannot read " + path_);
    size_ = static_cast<uint64_t>(end);

    std::vector<char> header;
    const uint64_t headerBytes = std::min<uint64_t>(size_, kRecordsOffset);
    header.resize(static_cast<size_t>(headerBytes));
    if (in_->ReadAt(0, header.data(), header.size()) != static_cast<int64_t>(header.size())) {
        throw FileError("cannot read " + path_);
    }

    const size_t magicHeld = static_cast<size_t>(std::min<uint64_t>(headerBytes, kMagicBytes));
    magicText_.assign(header.data(), strnlen(header.data(), magicHeld));
    // Valid only when all kMagicBytes are present and equal; a file cut inside the magic still
    // keeps its partial text.
    magicIsValid_ = magicHeld == kMagicBytes && std::memcmp(header.data(), kFileMagic, kMagicBytes) == 0;

    // Copies only the account bytes present. For example, a file ending 10 bytes past
    // kAccountOffset copies 10 bytes, and the rest of account_ stays zeroed.
    if (headerBytes > kAccountOffset) {
        accountBytesHeld_ = std::min<uint64_t>(headerBytes - kAccountOffset, kAccountBytes);
        std::memcpy(&account_, header.data() + kAccountOffset, static_cast<size_t>(accountBytesHeld_));
    }
    // The count is taken only from a header that is present in full; otherwise count_ stays empty.
    if (headerBytes >= kRecordsOffset) {
        int32_t count = 0;
        std::memcpy(&count, header.data() + kCountOffset, sizeof count);
        count_ = count;
    }
}

// Integer division drops a trailing partial record: 2.5 records' worth of bytes gives 2.
uint64_t CatalogueFile::RecordsHeld(uint32_t recordSize) const {
    return size_ < kRecordsOffset ? 0 : (size_ - kRecordsOffset) / recordSize;
}

std::optional<Catalogue> CatalogueFile::Tell(std::optional<Catalogue> forced) const {
    if (forced) return forced;
    const std::string name = Lower(std::filesystem::path(path_).filename().string());
    for (const CatalogueTraits& traits : kCatalogues) {
        if (name == Lower(traits.fileName)) return traits.kind;
    }
    // Every record starts with its own size as the library stores it.
    if (count_ && *count_ > 0 && size_ >= kRecordsOffset + sizeof(uint32_t)) {
        uint32_t sizeField = 0;
        if (in_->ReadAt(kRecordsOffset, &sizeField, sizeof sizeField) == sizeof sizeField) {
            for (const CatalogueTraits& traits : kCatalogues) {
                if (sizeField == traits.recordSizeField) return traits.kind;
            }
        }
    }
    // A format fits when kRecordsOffset plus count times its record size is exactly the file size.
    // If two formats fit, the answer is ambiguous and none is given.
    std::optional<Catalogue> fitting;
    if (count_ && *count_ > 0) {
        for (const CatalogueTraits& traits : kCatalogues) {
            if (kRecordsOffset + uint64_t{traits.fileRecordSize} * static_cast<uint64_t>(*count_) != size_)
                continue;
            if (fitting) return std::nullopt;
            fitting = traits.kind;
        }
    }
    return fitting;
}

// The read loops because ReadAt may return fewer bytes than asked. A zero or negative return ends
// it with false, leaving `out` only partly filled.
bool CatalogueFile::ReadRecords(uint64_t first, uint64_t n, uint32_t recordSize, std::vector<char>* out) {
    out->resize(static_cast<size_t>(n * recordSize));
    size_t got = 0;
    while (got < out->size()) {
        const int64_t r =
            in_->ReadAt(kRecordsOffset + first * recordSize + got, out->data() + got, out->size() - got);
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

uint64_t RecordsToRead(const CatalogueFile& file, uint32_t recordSize) {
    if (!file.count() || *file.count() <= 0) return 0;
    return std::min<uint64_t>(static_cast<uint64_t>(*file.count()), file.RecordsHeld(recordSize));
}

// Progress is cumulative after each block: 1200 records are read as 512, 512 and 176 and report
// 512, 1024 and 1200. The one buffer is reused for every block.
bool VisitRecords(CatalogueFile& file, uint32_t recordSize,
                  const std::function<void(uint64_t, const char*)>& visit,
                  const std::function<void(uint64_t)>& progress) {
    const uint64_t total = RecordsToRead(file, recordSize);
    std::vector<char> block;
    for (uint64_t done = 0; done < total;) {
        const uint64_t n = std::min(kRecordsPerBlock, total - done);
        if (!file.ReadRecords(done, n, recordSize, &block)) return false;
        for (uint64_t i = 0; i < n; ++i) visit(done + i, block.data() + i * recordSize);
        done += n;
        if (progress) progress(done);
    }
    return true;
}

}  // namespace mvdb::check
