#include "backup/database_copy.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "format/container.h"
#include "format/info_area.h"
#include "storage/journal.h"

namespace mvdb::backup {

namespace {

constexpr size_t kBlockBytes = 1 << 16;

using Bytes = std::vector<uint8_t>;

// The whole of a file; nullopt when it cannot be opened or read.
std::optional<Bytes> ReadAll(platform::File& file) {
    const int64_t size = file.Size();
    if (size < 0) return std::nullopt;
    Bytes bytes(static_cast<size_t>(size));
    for (size_t done = 0; done < bytes.size();) {
        const int64_t got =
            file.ReadAt(done, bytes.data() + done, std::min(kBlockBytes, bytes.size() - done));
        if (got <= 0) return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return bytes;
}

std::optional<Bytes> ReadPath(const std::string& path) {
    std::unique_ptr<platform::File> file = platform::OpenExistingForRead(path);
    if (!file) return std::nullopt;
    return ReadAll(*file);
}

// Writes `bytes` as a new file at `path` (replacing one there). Flushed
// only once the attempt holds: an attempt that starts again wastes no flush.
bool WriteNew(const std::string& path, const Bytes& bytes) {
    if (platform::PathExists(path)) platform::RemoveFile(path);
    std::unique_ptr<platform::File> file = platform::CreateNewFile(path);
    if (!file) return false;
    for (size_t done = 0; done < bytes.size();) {
        const size_t n = std::min(kBlockBytes, bytes.size() - done);
        if (file->WriteAt(done, bytes.data() + done, n) != static_cast<int64_t>(n)) return false;
        done += n;
    }
    return true;
}

bool Flush(const std::string& path) {
    std::unique_ptr<platform::File> file = platform::OpenAlways(path);
    return file && file->Sync();
}

// The info pieces the live items of a media file name: file name -> size.
std::map<std::string, uint64_t> PiecesNamed(const Bytes& media) {
    std::map<std::string, uint64_t> pieces;
    if (media.size() < format::kRecordsOffset ||
        std::memcmp(media.data(), format::kFileMagic, format::kMagicBytes) != 0)
        return pieces;
    int32_t count = 0;
    std::memcpy(&count, media.data() + format::kCountOffset, sizeof count);
    const size_t recordSize = format::kMediaFormat.fileRecordSize;
    const size_t held = (media.size() - format::kRecordsOffset) / recordSize;
    const size_t records = count <= 0 ? 0 : std::min(static_cast<size_t>(count), held);
    for (size_t i = 0; i < records; ++i) {
        const char* element =
            reinterpret_cast<const char*>(media.data()) + format::kRecordsOffset + i * recordSize;
        MediaInfo info;
        std::memcpy(&info, element, sizeof info);
        if (info.mediaFlags & MVDB_MEDIA_DELETED) continue;
        const format::InfoArea area = format::InfoAreaOf(element);
        if (area.infoMode != format::kInfoModeFiles) continue;
        for (int n = 0; n < format::kInfoPieces; ++n) {
            const int32_t size = area.files.descriptors[n].infoSize;
            if (size > 0)
                pieces[format::InfoFileName(static_cast<int32_t>(i), n)] = static_cast<uint64_t>(size);
        }
    }
    return pieces;
}

// One attempt: `again` asks for another (the writer overtook it), an
// error text ends the copy.
struct Attempt {
    bool again = false;
    std::string error;
    uint64_t bytes = 0;
    size_t infoFiles = 0;
};

Attempt CopyOnce(const ReadSnapshot::Paths& source, const ReadSnapshot::Paths& target,
                 const CopyProgress& progress, std::vector<std::string>* written) {
    Attempt attempt;
    const std::unique_ptr<ReadSnapshot> snapshot = ReadSnapshot::OpenWhole(source, 1);
    if (!snapshot) {
        attempt.again = true;  // the journal was started afresh while the files were read
        return attempt;
    }
    std::optional<Bytes> files[3];
    for (size_t i = 0; i < 3; ++i) {
        std::unique_ptr<platform::File> file = snapshot->OpenFile(static_cast<format::JournalFile>(i));
        if (!file) continue;
        files[i] = ReadAll(*file);
        if (!files[i]) {
            attempt.error = "cannot read " + source.files[i];
            return attempt;
        }
    }
    const std::map<std::string, uint64_t> pieces =
        files[1] ? PiecesNamed(*files[1]) : std::map<std::string, uint64_t>();
    uint64_t total = 0;
    for (const auto& file : files) total += file ? file->size() : 0;
    for (const auto& [name, size] : pieces) total += size;

    uint64_t done = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (!files[i]) continue;
        if (!WriteNew(target.files[i], *files[i])) {
            attempt.error = "cannot write " + target.files[i];
            return attempt;
        }
        written->push_back(target.files[i]);
        done += files[i]->size();
        if (progress.advanced) progress.advanced(done, total);
    }
    if (!platform::IsDirectory(target.infoFolder) && !platform::MakeDirectory(target.infoFolder)) {
        attempt.error = "cannot make the folder " + target.infoFolder;
        return attempt;
    }
    for (const auto& [name, size] : pieces) {
        // Where the snapshot has the piece; a temporary file renamed since
        // holds the same bytes under the piece's own name.
        std::optional<Bytes> bytes;
        if (const std::optional<std::string> path = snapshot->InfoFilePath(name)) bytes = ReadPath(*path);
        if (!bytes) bytes = ReadPath(InFolder(source.infoFolder, name));
        if (!bytes || bytes->size() != size) {
            // A piece the state names is missing or of another size: either
            // a later change moved it (found below) or the source is damaged.
            const std::optional<std::set<std::string>> changed = snapshot->InfoNamesChangedSince();
            if (!changed || changed->count(name)) {
                attempt.again = true;
                return attempt;
            }
            continue;  // as the source has it; the check of the copy reports it
        }
        const std::string path = InFolder(target.infoFolder, name);
        if (!WriteNew(path, *bytes)) {
            attempt.error = "cannot write " + path;
            return attempt;
        }
        written->push_back(path);
        ++attempt.infoFiles;
        done += size;
        if (progress.advanced) progress.advanced(done, total);
    }
    // A piece read after a later change put or removed it may not be the
    // state's: then the copy starts again.
    const std::optional<std::set<std::string>> changed = snapshot->InfoNamesChangedSince();
    if (!changed) {
        attempt.again = true;
        return attempt;
    }
    for (const auto& [name, size] : pieces) {
        if (changed->count(name)) {
            attempt.again = true;
            return attempt;
        }
    }
    for (const std::string& path : *written) {
        if (!Flush(path)) {
            attempt.error = "cannot flush " + path;
            return attempt;
        }
    }
    platform::SyncFolder(target.infoFolder);
    for (const std::string& file : target.files) {
        const std::string folder = platform::FolderOf(file);
        platform::SyncFolder(folder.empty() ? "." : folder);
    }
    attempt.bytes = done;
    return attempt;
}

}  // namespace

CopyResult CopyDatabase(const ReadSnapshot::Paths& source, const ReadSnapshot::Paths& target,
                        const CopyProgress& progress, int attempts) {
    CopyResult result;
    for (int n = 0; n < attempts; ++n) {
        if (n > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 * n, 40)));
        std::vector<std::string> written;
        const Attempt attempt = CopyOnce(source, target, progress, &written);
        result.attempts = n + 1;
        if (!attempt.again && attempt.error.empty()) {
            result.ok = true;
            result.bytes = attempt.bytes;
            result.infoFiles = attempt.infoFiles;
            return result;
        }
        for (const std::string& path : written) platform::RemoveFile(path);
        if (!attempt.error.empty()) {
            result.error = attempt.error;
            return result;
        }
    }
    result.error = "the database was changed under the copy " + std::to_string(attempts) +
                   " times over (its writer kept starting its journal afresh); try again when it is quieter";
    return result;
}

}  // namespace mvdb::backup
