// Media items: their categories, and their info areas against the info
// files on the disk.
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "check/check_steps.h"
#include "check/record_rules.h"
#include "format/container.h"
#include "format/info_area.h"

namespace mvdb::check {

namespace {

using PieceKey = std::pair<int64_t, int>;

// The item and number of a name the library builds: MVDB<index>-<number>.dat.
std::optional<PieceKey> ParseInfoFileName(const std::string& name) {
    // Defers to format::ParseInfoFileName and only repacks its index and number, so the checker
    // and the library agree on which names count.
    const std::optional<format::InfoFileKey> key = format::ParseInfoFileName(name);
    if (!key) return std::nullopt;
    return PieceKey{key->index, key->number};
}

// Narrows the key's record position back to int32_t for the format's name builder.
std::string InfoFileName(const PieceKey& key) {
    return format::InfoFileName(static_cast<int32_t>(key.first), key.second);
}

// The info files in the folder, by item and number, with their sizes. Names
// that the library would not have built are left alone.
std::map<PieceKey, uint64_t> ListInfoFiles(const std::string& folder, const ReadSnapshot* snapshot) {
    std::map<PieceKey, uint64_t> files;
    std::error_code error;
    if (snapshot != nullptr) {
        // The journal's steps laid over the folder, as the writer will leave it.
        for (const ReadSnapshot::InfoFile& file : snapshot->InfoFiles()) {
            const std::optional<PieceKey> key = ParseInfoFileName(file.name);
            if (!key) continue;
            // A file whose size cannot be read is left out, so an item that names it is reported
            // as missing.
            const uintmax_t size = std::filesystem::file_size(file.path, error);
            if (!error) files[*key] = size;
        }
        return files;
    }
    // An empty folder string means the working directory.
    const std::filesystem::path path =
        folder.empty() ? std::filesystem::path(".") : std::filesystem::path(folder);
    // If the folder cannot be listed, error is set and the loop is empty, so every sized piece of
    // a live item is then reported as missing.
    for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        if (!entry.is_regular_file(error)) continue;
        const std::string name = entry.path().filename().string();
        const std::optional<PieceKey> key = ParseInfoFileName(name);
        if (!key) continue;
        // On a read error the size comes back as the largest uintmax_t, which then shows as a
        // wrong size.
        files[*key] = entry.file_size(error);
    }
    return files;
}

// Checks media records one by one, then the folder as a whole. Check must run for every record
// before CheckLeftoverFiles, because only Check fills claimed_.
class MediaChecker {
public:
    MediaChecker(const CheckStep& step, const CategoryTable* categories,
                 const std::optional<std::string>& infoFolder, const ReadSnapshot* snapshot)
        : step_(step), categories_(categories), infoFolder_(infoFolder) {
        // The folder is listed once, up front. With no info folder, every info file check below is
        // skipped.
        if (infoFolder_) infoFiles_ = ListInfoFiles(*infoFolder_, snapshot);
    }

    // position is the record's place in the file, and it is also the item index in info file
    // names.
    void Check(uint64_t position, const char* element) {
        MediaInfo info;
        // Copying into a local avoids reading a MediaInfo through a byte pointer that may not be
        // aligned.
        std::memcpy(&info, element, sizeof info);
        const std::string item = "item " + std::to_string(position) + " " +
                                 QuotedField(step_.fieldText, info.title, sizeof info.title);
        for (const RecordFault& fault : MediaRecordFaults(element))
            step_.Report(position, fault.kind, item + fault.detail);
        const format::InfoArea area = format::InfoAreaOf(element);
        // Record faults are reported for deleted items too. A deleted item's category and info
        // files are not checked, though, and its pieces claim no file, so their files show up as
        // leftovers.
        if (info.mediaFlags & MVDB_MEDIA_DELETED) return;
        CheckCategory(position, item, info.categoryId);
        CheckInfoArea(position, item, area);
    }

    // Info files that no piece of a live item accounts for.
    void CheckLeftoverFiles() {
        if (!infoFolder_) return;
        for (const auto& [key, size] : infoFiles_) {
            // Empty files are not reported, nor files that a live piece claimed, even when that
            // piece's size disagreed.
            if (size == 0 || claimed_.count(key)) continue;
            step_.Report(std::nullopt, "info files that belong to nothing",
                         "the info file " + InfoFileName(key) + " (" + std::to_string(size) +
                             " bytes) belongs to no piece of info of a live item");
        }
    }

private:
    void CheckCategory(uint64_t position, const std::string& item, int32_t categoryId) {
        if (categories_ == nullptr) return;
        // Category ids index the table directly. With 5 categories, for example, an id of 5 or -1
        // names no category.
        if (categoryId < 0 || static_cast<size_t>(categoryId) >= categories_->size()) {
            step_.Report(
                position, "items in missing categories",
                item + " is filed in category " + std::to_string(categoryId) + ", which does not exist");
        } else if (!(*categories_)[static_cast<size_t>(categoryId)].live) {
            step_.Report(position, "items in deleted categories",
                         item + " is filed in category " + std::to_string(categoryId) + ", which is deleted");
        }
    }

    void CheckInfoArea(uint64_t position, const std::string& item, const format::InfoArea& area) {
        if (area.infoMode != format::kInfoModeFiles) return;  // inline text, or no mode (reported by Check)
        // Each of the kInfoPieces descriptors is checked on its own; piece n of item p looks for
        // the key (p, n).
        for (int n = 0; n < format::kInfoPieces; ++n) {
            const int32_t size = area.files.descriptors[n].infoSize;
            const std::string piece = item + ": info " + std::to_string(n);
            if (size < 0) {
                step_.Report(position, "negative info sizes",
                             piece + " has the negative size " + std::to_string(size));
                continue;
            }
            // A zero size claims no file. The piece is claimed before the lookup, so a file of the
            // wrong size is not also reported as a leftover.
            if (size == 0 || !infoFolder_) continue;
            const PieceKey key{static_cast<int64_t>(position), n};
            claimed_.insert(key);
            const auto file = infoFiles_.find(key);
            const std::string name = InfoFileName(key);
            if (file == infoFiles_.end()) {
                step_.Report(position, "missing info files",
                             piece + " (" + std::to_string(size) + " bytes) has no file " + name +
                                 " in the info folder");
            } else if (file->second != static_cast<uint64_t>(size)) {
                step_.Report(position, "info files of the wrong size",
                             piece + ": " + name + " holds " + std::to_string(file->second) +
                                 " bytes, the item says " + std::to_string(size));
            }
        }
    }

    const CheckStep& step_;
    const CategoryTable* categories_;
    std::optional<std::string> infoFolder_;
    // Key to byte size, as listed at construction.
    std::map<PieceKey, uint64_t> infoFiles_;
    // Keys named by a sized piece of a live item.
    std::set<PieceKey> claimed_;
};

}  // namespace

// categories may be null, which skips the category checks; a nullopt infoFolder skips every info
// file check.
void CheckMedia(const CheckStep& step, const CategoryTable* categories,
                const std::optional<std::string>& infoFolder, const ReadSnapshot* snapshot) {
    MediaChecker checker(step, categories, infoFolder, snapshot);
    ForEachRecord(step, [&](uint64_t position, const char* element) { checker.Check(position, element); });
    // Runs only after every record has been seen, because a later item may claim a file.
    checker.CheckLeftoverFiles();
}

}  // namespace mvdb::check
