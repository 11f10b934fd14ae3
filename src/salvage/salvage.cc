/*
 * Builds a new database folder from damaged catalogue files. Salvage hands the options to a
 * Salvager. Its Run reads each given file whole, tells its catalogue kind and scans its records,
 * then prepares the output folder. It then lays the kept records out by position, repairs the
 * category tree, refiles media items and copies their info files, and writes the three catalogue
 * files with one shared header. All inputs are read before anything is created. The Salvager fills
 * the caller's report as it goes, and its two maps keyed by catalogue kind carry each input's path
 * and scan result between the steps.
 */
#include "salvage/salvage.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>

#include "addinfo/info_files.h"
#include "format/configuration.h"
#include "platform/platform.h"
#include "salvage/record_rules.h"
#include "salvage/record_scan.h"
#include "salvage/salvaged_tree.h"
#include "storage/record_file.h"

namespace mvdb::salvage {

namespace {

using format::Catalogue;
using format::MediaElement;

// Bytes read or written at a time.
constexpr size_t kChunkBytes = 1 << 20;

// Reads a file of any size into memory in kChunkBytes pieces; on failure `error` says why and
// `bytes` may hold a partial read.
bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    if (platform::IsDirectory(path)) {
        *error = path + " is a folder";
        return false;
    }
    const std::unique_ptr<platform::File> file = platform::OpenExistingForRead(path);
    // A file that could not be opened gets size -1, so one check covers both failures.
    const int64_t size = file ? file->Size() : -1;
    if (size < 0) {
        *error = "cannot open " + path;
        return false;
    }
    // A file beyond half the range of size_t is refused before any allocation is tried.
    if (static_cast<uint64_t>(size) > std::numeric_limits<size_t>::max() / 2) {
        *error = path + " is too large to be read whole in this process";
        return false;
    }
    // Running out of memory for the buffer becomes an error message instead of an exception.
    try {
        bytes->resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        *error = "not enough memory to read " + path + " whole";
        return false;
    }
    for (size_t done = 0; done < bytes->size();) {
        const size_t n = std::min(kChunkBytes, bytes->size() - done);
        const int64_t got = file->ReadAt(done, bytes->data() + done, n);
        // Zero counts as failure too: a read that returns nothing would never advance `done`, and
        // the loop would not end.
        if (got <= 0) {
            *error = "cannot read " + path + " (at byte " + std::to_string(done) + ")";
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

// Adds '/' only when the folder does not already end in '/' or '\': Joined("out", "Info") gives
// "out/Info", and an empty folder gives the name alone.
std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

// A new file with these bytes, flushed; false when any write fails.
bool WriteNewFile(const std::string& path, const std::vector<const std::vector<uint8_t>*>& parts) {
    const std::unique_ptr<platform::File> file = platform::CreateNewFile(path);
    if (!file) return false;
    // `offset` runs across all parts, so the parts land back to back in one file, such as a header
    // followed by its records.
    uint64_t offset = 0;
    for (const std::vector<uint8_t>* part : parts) {
        for (size_t done = 0; done < part->size();) {
            const size_t n = std::min(kChunkBytes, part->size() - done);
            // A short write counts as failure; the partly written file stays where it is.
            if (file->WriteAt(offset, part->data() + done, n) != static_cast<int64_t>(n)) return false;
            done += n;
            offset += n;
        }
    }
    // Success is reported only once the bytes are flushed.
    return file->Sync();
}

// The header is kRecordsOffset bytes, zero except for the magic, the account block as stored, and
// the record count as a native-order int32 at kCountOffset.
std::vector<uint8_t> Header(const std::vector<uint8_t>& storedAccount, size_t count) {
    std::vector<uint8_t> header(format::kRecordsOffset);
    std::memcpy(header.data(), format::kFileMagic, format::kMagicBytes);
    std::memcpy(header.data() + format::kAccountOffset, storedAccount.data(), format::kAccountBytes);
    const int32_t n = static_cast<int32_t>(count);
    std::memcpy(header.data() + format::kCountOffset, &n, sizeof n);
    return header;
}

// The records' memory images laid back to back form the record part of a catalogue file.
template <typename Record>
std::vector<uint8_t> BytesOf(const std::vector<Record>& records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(Record));
    // The copy is skipped when the vector is empty, so no copy uses the data pointer of an empty
    // vector.
    if (!records.empty()) std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// The output folder must be new, or empty, so that nothing is overwritten
// and nothing of another database is mixed in.
bool PrepareOutFolder(const std::string& folder, std::string* error) {
    if (folder.empty()) {
        *error = "no folder was named for the new database";
        return false;
    }
    // An existing folder is used only when it is a folder and ListFiles finds nothing in it.
    if (platform::PathExists(folder)) {
        if (!platform::IsDirectory(folder)) {
            *error = folder + " exists and is not a folder";
            return false;
        }
        if (!platform::ListFiles(folder).empty()) {
            *error = folder + " is not empty; name a new or empty folder";
            return false;
        }
        return true;
    }
    if (!platform::MakeDirectory(folder)) {
        *error = "cannot create the folder " + folder;
        return false;
    }
    return true;
}

// Holds one salvage run's state: each input's path and scan by kind, and the caller's report,
// which it fills in place.
class Salvager {
public:
    Salvager(const SalvageOptions& options, SalvageReport* report) : options_(options), report_(*report) {}

    SalvageResult Run() {
        // Every input is read and checked before the output folder is touched, so an unusable
        // input leaves nothing behind.
        if (SalvageResult read = ReadFiles(); read.status != SalvageStatus::kDone) return read;
        std::string error;
        if (!PrepareOutFolder(options_.outFolder, &error)) return {SalvageStatus::kOutFailed, error};
        // The paths are stored in the report first; the Output entries below refer to these
        // strings rather than copying them.
        report_.categoryFile = Joined(options_.outFolder, format::kCategoryFormat.fileName);
        report_.mediaFile = Joined(options_.outFolder, format::kMediaFormat.fileName);
        report_.clientFile = Joined(options_.outFolder, format::kClientFormat.fileName);
        report_.infoFolder = Joined(options_.outFolder, format::kInfoFolderName);
        if (!platform::MakeDirectory(report_.infoFolder))
            return {SalvageStatus::kOutFailed, "cannot create the folder " + report_.infoFolder};

        // Categories come before media: SalvageMedia refiles items against this repaired list.
        const std::vector<CategoryInfo> categories = SalvageCategories();
        const std::vector<ClientInfo> clients = SalvageClients();
        std::vector<MediaElement> media;
        if (!SalvageMedia(categories, &media, &error)) return {SalvageStatus::kOutFailed, error};

        // One account block goes into all three headers.
        const std::vector<uint8_t> account = ChooseAccount();
        report_.categories = categories.size();
        report_.clients = clients.size();
        report_.media = media.size();
        struct Output {
            const std::string& path;
            std::vector<uint8_t> header;
            std::vector<uint8_t> records;
        };
        Output outputs[] = {{report_.categoryFile, Header(account, categories.size()), BytesOf(categories)},
                            {report_.mediaFile, Header(account, media.size()), BytesOf(media)},
                            {report_.clientFile, Header(account, clients.size()), BytesOf(clients)}};
        for (const Output& output : outputs) {
            // The first failed write stops the run, and files written earlier stay in the folder.
            if (!WriteNewFile(output.path, {&output.header, &output.records}))
                return {SalvageStatus::kOutFailed, "cannot write " + output.path};
        }
        // The folders are synced after their files so that the new names, not only the contents,
        // survive a power cut.
        if (!platform::SyncFolder(report_.infoFolder) || !platform::SyncFolder(options_.outFolder))
            return {SalvageStatus::kOutFailed,
                    "cannot make the new files in " + options_.outFolder + " durable"};
        return {};
    }

private:
    SalvageResult ReadFiles() {
        for (const std::string& path : options_.files) {
            std::vector<uint8_t> bytes;
            std::string error;
            if (!ReadWhole(path, &bytes, &error)) return {SalvageStatus::kUnusable, error};
            // The kind is told from both the path and the bytes.
            const std::optional<Catalogue> kind = TellCatalogue(path, bytes);
            if (!kind)
                return {SalvageStatus::kUnusable, "cannot tell which catalogue " + path +
                                                      " holds: name it as the library does (MVDBCAT.db, "
                                                      "MVDBMF.db or MVDBCLT.db, a suffix allowed)"};
            // Two inputs of one kind are rejected rather than merged, and the message names both.
            if (scanned_.count(*kind))
                return {SalvageStatus::kUnusable, path + " and " + paths_[*kind] + " both hold the " +
                                                      format::FormatOf(*kind).name + " catalogue"};
            paths_[*kind] = path;
            // The bytes move into the scan, which keeps them: Collect later copies records from
            // file.bytes at the offsets the scan found.
            scanned_.emplace(*kind, ScanRecords(*kind, std::move(bytes)));
            const ScannedFile& file = scanned_.at(*kind);
            SalvagedFile summary;
            summary.path = path;
            summary.kind = *kind;
            summary.bytes = file.bytes.size();
            summary.magicSound = file.magicSound;
            summary.headerCount = file.headerCount;
            summary.kept = file.records.size();
            summary.displaced = file.displaced;
            summary.leftOut = file.leftOut.size();
            report_.files.push_back(summary);
            for (const ScanNote& note : file.fileNotes) Note(&report_.fileNotes, *kind, note);
            for (const ScanNote& note : file.leftOut) Note(&report_.leftOut, *kind, note);
        }
        return {};
    }

    void Note(std::vector<SalvageNote>* to, Catalogue kind, const ScanNote& note) {
        to->push_back({paths_[kind], note.position, note.offset, note.reason});
    }
    // This overload is for notes made here, which have no offset; when no input of that kind was
    // given, the file field stays empty.
    void Note(std::vector<SalvageNote>* to, Catalogue kind, std::optional<int64_t> position,
              const std::string& message) {
        to->push_back({paths_.count(kind) ? paths_[kind] : std::string(), position, std::nullopt, message});
    }

    // Returns null when no input of that kind was given.
    const ScannedFile* Scanned(Catalogue kind) const {
        const auto it = scanned_.find(kind);
        return it == scanned_.end() ? nullptr : &it->second;
    }

    std::vector<CategoryInfo> SalvageCategories() {
        const ScannedFile* file = Scanned(Catalogue::kCategory);
        // Without a category input, the defaults hold only ids 0 and 1, so SalvageMedia moves an
        // item in any other category to the Root.
        if (file == nullptr) {
            report_.fileNotes.push_back({{},
                                         {},
                                         {},
                                         "no category file was given: the new one holds the Root and "
                                         "the live-video category, and items go to the Root"});
            return DefaultCategories();
        }
        std::vector<CategoryInfo> records = Collect<CategoryInfo>(*file, DeletedCategory);
        std::vector<std::string> repairs;
        RepairTree(&records, &repairs);
        for (const std::string& repair : repairs) Note(&report_.repairs, Catalogue::kCategory, {}, repair);
        return records;
    }

    std::vector<ClientInfo> SalvageClients() {
        const ScannedFile* file = Scanned(Catalogue::kClient);
        if (file == nullptr) return {};
        std::vector<ClientInfo> records = Collect<ClientInfo>(*file, DeletedClient);
        // Names are compared under the current code page.
        const std::unique_ptr<platform::CodePage> codePage = platform::CurrentCodePage();
        for (const DuplicateName& twice : LeaveOutDuplicateNames(*codePage, &records)) {
            Note(&report_.leftOut, Catalogue::kClient, twice.position,
                 "its name is the name of record " + std::to_string(twice.first) +
                     ", which is kept: lookups by name would find only that one");
        }
        return records;
    }

    bool SalvageMedia(const std::vector<CategoryInfo>& categories, std::vector<MediaElement>* media,
                      std::string* error) {
        const ScannedFile* file = Scanned(Catalogue::kMedia);
        // No media input leaves `media` empty and is not a failure.
        if (file == nullptr) return true;
        *media = Collect<MediaElement>(*file, DeletedMedia);
        // By default the info files are looked for in the folder "Info" beside the given media
        // file.
        const std::string infoFolder = !options_.infoFolder.empty()
                                           ? options_.infoFolder
                                           : Joined(platform::FolderOf(paths_[Catalogue::kMedia]), "Info");
        for (size_t i = 0; i < media->size(); ++i) {
            MediaElement& element = (*media)[i];
            if (element.info.mediaFlags & MVDB_MEDIA_DELETED) continue;
            const int64_t position = static_cast<int64_t>(i);
            const int32_t category = element.info.categoryId;
            // An item filed in category 7 when position 7 is deleted or past the end is moved to
            // 0, the Root.
            if (!IsLiveCategory(categories, category)) {
                element.info.categoryId = 0;
                Note(&report_.repairs, Catalogue::kMedia, position,
                     "item " + std::to_string(i) + " was filed in category " + std::to_string(category) +
                         ", which is gone: it is now filed in the Root");
            }
            // A failed write of a piece ends the whole salvage, while a missing or mismatched
            // piece only drops that piece.
            if (!CopyInfoFiles(infoFolder, static_cast<int32_t>(i), &element, error)) return false;
        }
        return true;
    }

    // Copies the info files of a kept item; a piece whose file is missing or
    // of another size is forgotten and reported.
    bool CopyInfoFiles(const std::string& infoFolder, int32_t index, MediaElement* element,
                       std::string* error) {
        format::InfoArea& area = element->infoArea;
        // Only items that keep their info in separate files have anything to copy.
        if (area.infoMode != format::kInfoModeFiles) return true;
        for (int32_t n = 0; n < format::kInfoPieces; ++n) {
            format::InfoDescriptor& piece = area.files.descriptors[n];
            // Size zero marks an unused piece.
            if (piece.infoSize == 0) continue;
            // The name comes from the item's position, which the new database keeps, so the copy
            // takes the same name.
            const std::string name = InfoFileName(index, n);
            std::string why;
            std::vector<uint8_t> bytes;
            if (piece.infoSize < 0) {
                why = "its size " + std::to_string(piece.infoSize) + " is negative";
            } else if (!ReadWhole(Joined(infoFolder, name), &bytes, &why)) {
                why = "there is no file " + name + " in " + infoFolder;
            } else if (bytes.size() != static_cast<uint64_t>(piece.infoSize)) {
                why = name + " holds " + std::to_string(bytes.size()) + " bytes, the item says " +
                      std::to_string(piece.infoSize);
            }
            if (!why.empty()) {
                Note(&report_.leftOut, Catalogue::kMedia, index,
                     "info " + std::to_string(n) + " of item " + std::to_string(index) +
                         " is left out: " + why);
                // The descriptor is zeroed so that the new item does not refer to a piece the new
                // folder lacks.
                piece = format::InfoDescriptor{};
                continue;
            }
            const std::string target = Joined(report_.infoFolder, name);
            if (!WriteNewFile(target, {&bytes})) {
                *error = "cannot write " + target;
                return false;
            }
            ++report_.infoFiles;
        }
        return true;
    }

    // The account block of the media file, else of the category file (the
    // one the library would take), else an empty one; as stored.
    std::vector<uint8_t> ChooseAccount() const {
        // Media is tried first, then categories; the client file is never a source.
        for (Catalogue kind : {Catalogue::kMedia, Catalogue::kCategory}) {
            const ScannedFile* file = Scanned(kind);
            if (file == nullptr || !file->storedAccount) continue;
            const auto* p = reinterpret_cast<const uint8_t*>(&*file->storedAccount);
            return std::vector<uint8_t>(p, p + sizeof(DBAccount));
        }
        // With neither input holding an account, DBAccount{} passed through ScrambledAccountBytes
        // fills the block.
        return ScrambledAccountBytes(DBAccount{});
    }

    // Both references point at the caller's objects, which must outlive the Salvager.
    const SalvageOptions& options_;
    SalvageReport& report_;
    // Maps each kind to the path given for it, for notes and for the default info folder.
    std::map<Catalogue, std::string> paths_;
    // Maps each kind to its scan result, which owns that input's bytes.
    std::map<Catalogue, ScannedFile> scanned_;
};

}  // namespace

// The report starts empty, so nothing from an earlier run remains.
SalvageResult Salvage(const SalvageOptions& options, SalvageReport* report) {
    *report = SalvageReport{};
    try {
        // Running out of memory at any step, scanning and collecting included, is reported as
        // kOutFailed; files already written stay.
        return Salvager(options, report).Run();
    } catch (const std::bad_alloc&) {
        return {SalvageStatus::kOutFailed, "not enough memory"};
    }
}

}  // namespace mvdb::salvage
