/*
 * Maps each catalogue to its journal file and path, and reads records through the snapshot opened
 * in the constructor. Each read opens the catalogue's file afresh through Open and checks its
 * magic. It then copies the fixed-size bytes into the record type with memcpy: ForEach hands every
 * position to a callback, and At reads one. A missing file gives nothing rather than an exception.
 * The one exception is a block read that fails inside ForEach.
 */
#include "cli/database_view.h"

#include <cstring>

#include "cli/record_json.h"

namespace mvdb::cli {

// The switch covers every Catalogue value. The return after it is reached only for a value outside
// the enumeration, which then maps to the media file.
format::JournalFile JournalFileOf(Catalogue kind) {
    switch (kind) {
        case Catalogue::kCategory:
            return format::JournalFile::kCategories;
        case Catalogue::kMedia:
            return format::JournalFile::kMedia;
        case Catalogue::kClient:
            return format::JournalFile::kClients;
    }
    return format::JournalFile::kMedia;
}

namespace {

// Any kind other than category or media falls to the client file, matching the journal file that
// JournalFileOf picks for it.
const std::string& PathOf(const DatabaseLocations& where, Catalogue kind) {
    return kind == Catalogue::kCategory ? where.categoryFile
           : kind == Catalogue::kMedia  ? where.mediaFile
                                        : where.clientFile;
}

}  // namespace

DatabaseView::DatabaseView(const DatabaseLocations& where) : where_(where) {
    ReadSnapshot::Paths paths;
    paths.files[0] = where.categoryFile;
    paths.files[1] = where.mediaFile;
    paths.files[2] = where.clientFile;
    paths.infoFolder = where.infoFolder;
    snapshot_ = ReadSnapshot::Open(paths);
}

CatalogueFile DatabaseView::Open(Catalogue kind) const {
    const std::string& path = PathOf(where_, kind);
    std::unique_ptr<platform::File> file = snapshot_->OpenFile(JournalFileOf(kind));
    // A null file from the snapshot becomes a FileError naming the configured path, which ForEach
    // and At catch so they report nothing.
    if (!file) throw FileError("cannot open " + path + " for reading (it is missing or not a plain file)");
    return CatalogueFile(path, std::move(file));
}

template <typename Record>
void DatabaseView::ForEach(Catalogue kind, const std::function<void(int32_t, const Record&)>& visit) const {
    std::optional<CatalogueFile> file;
    try {
        // emplace builds the CatalogueFile inside the try while the file outlives it; a failure to
        // open ends the visit quietly.
        file.emplace(Open(kind));
    } catch (const FileError&) {
        return;
    }
    if (!file->magicIsValid()) return;
    const bool read =
        VisitRecords(*file, TraitsOf(kind).fileRecordSize, [&](uint64_t position, const char* bytes) {
            Record record;
            std::memcpy(&record, bytes, sizeof record);
            visit(static_cast<int32_t>(position), record);
        });
    // Only a failed read throws; records visited before it have already reached the callback.
    if (!read) throw FileError("cannot read " + file->path());
}

template <typename Record>
std::optional<Record> DatabaseView::At(Catalogue kind, int32_t position) const {
    if (position < 0) return std::nullopt;
    std::optional<CatalogueFile> file;
    try {
        file.emplace(Open(kind));
    } catch (const FileError&) {
        return std::nullopt;
    }
    const uint32_t size = TraitsOf(kind).fileRecordSize;
    // A position at or past the record count, e.g. 5 in a file of 5 records, gives nullopt before
    // any read is made.
    if (!file->magicIsValid() || static_cast<uint64_t>(position) >= RecordsToRead(*file, size))
        return std::nullopt;
    std::vector<char> bytes;
    if (!file->ReadRecords(static_cast<uint64_t>(position), 1, size, &bytes)) return std::nullopt;
    Record record;
    std::memcpy(&record, bytes.data(), sizeof record);
    return record;
}

void DatabaseView::ForEachCategory(const std::function<void(int32_t, const CategoryInfo&)>& visit) const {
    ForEach<CategoryInfo>(Catalogue::kCategory, visit);
}

void DatabaseView::ForEachMedia(
    const std::function<void(int32_t, const format::MediaElement&)>& visit) const {
    ForEach<format::MediaElement>(Catalogue::kMedia, visit);
}

void DatabaseView::ForEachClient(const std::function<void(int32_t, const ClientInfo&)>& visit) const {
    ForEach<ClientInfo>(Catalogue::kClient, visit);
}

std::optional<CategoryInfo> DatabaseView::CategoryAt(int32_t id) const {
    return At<CategoryInfo>(Catalogue::kCategory, id);
}

std::optional<format::MediaElement> DatabaseView::MediaAt(int32_t index) const {
    return At<format::MediaElement>(Catalogue::kMedia, index);
}

std::string DatabaseView::AccountUserName() const {
    try {
        const CatalogueFile file = Open(Catalogue::kMedia);
        // A header holding fewer account bytes than kAccountBytes counts as no account and gives
        // an empty name.
        if (!file.magicIsValid() || file.accountBytesHeld() < kAccountBytes) return std::string();
        const DBAccount& account = file.storedAccount();
        return FieldText(account.userName, sizeof account.userName);
    } catch (const FileError&) {
        return std::string();
    }
}

}  // namespace mvdb::cli
