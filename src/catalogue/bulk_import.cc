// A bulk import: a whole batch of categories, media items and client
// records checked first and then stored as one change, with one write per
// file. Nothing is stored before every record has passed its checks, so a
// refused batch changes nothing; a batch that passes commits with the
// change open on the thread, which undoes its memory changes when the
// commit fails.
#include <cstring>
#include <unordered_map>

#include "addinfo/info_area.h"
#include "catalogue/catalogue.h"
#include "format/container.h"
#include "format/user_record.h"
#include "storage/fixed_string.h"
#include "storage/transaction.h"

namespace mvdb {

namespace {

using Kind = ImportRefusal::Kind;

int32_t Refuse(ImportRefusal* refusal, Kind kind, size_t item, std::string reason) {
    refusal->kind = kind;
    refusal->item = item;
    refusal->reason = std::move(reason);
    return MVDB_ERR_INVALID;
}

bool CategoryLive(const CategoryInfo& c) { return (c.categoryStatus & MVDB_CATEGORY_DELETED) == 0; }
bool MediaDeleted(const MediaInfo& m) { return (m.mediaFlags & MVDB_MEDIA_DELETED) != 0; }

// The category a replacing batch files an item in must be one of its own
// live categories; an appended item's must exist in the catalogue and
// allow additions, as for an add.
std::string CategoryProblem(const std::vector<CategoryInfo>& categories, int32_t id, bool forAdd) {
    if (id < 0 || static_cast<size_t>(id) >= categories.size() ||
        !CategoryLive(categories[static_cast<size_t>(id)])) {
        return "category " + std::to_string(id) + " does not exist";
    }
    if (forAdd && (categories[static_cast<size_t>(id)].accessFlags & MVDB_CATEGORY_NO_MEDIA_ADDITION) != 0)
        return "category " + std::to_string(id) + " forbids adding media";
    return {};
}

// The caseless keys of a name's characters, and its kind: names whose keys
// differ never compare equal.
std::string CaselessKeys(const platform::CodePage& codePage, const char* name, bool user) {
    std::string keys(1, user ? 'u' : 'c');
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    while (*p != 0) {
        unsigned int c = *p++;
        if (codePage.IsLeadByte(static_cast<unsigned char>(c)) && *p != 0) c = c << 8 | *p++;
        const unsigned int key = codePage.CaselessKey(c);
        keys.append(reinterpret_cast<const char*>(&key), sizeof key);
    }
    return keys;
}

bool SameName(const char* a, const char* b, size_t size) { return std::strncmp(a, b, size) == 0; }

// The records of a batch as a source: categories, then media items, then
// client records.
class BatchSource final : public ImportSource {
public:
    explicit BatchSource(const ImportBatch& batch) : batch_(batch) {}
    Kind Next(CategoryInfo* category, MediaInfo* media, ClientInfo* client,
              std::vector<ImportPiece>* pieces) override {
        pieces->clear();
        if (category_ < batch_.categories.size()) {
            *category = batch_.categories[category_++];
            return Kind::kCategory;
        }
        if (media_ < batch_.media.size()) {
            *media = batch_.media[media_++];
            return Kind::kMedia;
        }
        if (client_ < batch_.clients.size()) {
            *client = batch_.clients[client_++];
            return Kind::kClient;
        }
        return Kind::kEnd;
    }

private:
    const ImportBatch& batch_;
    size_t category_ = 0, media_ = 0, client_ = 0;
};

// The client records of an import: never two live records of one name and
// kind, in the file or (appending) beside the catalogue's.
int32_t CheckClients(std::vector<ClientInfo>* records, const ClientDatabase& existing, bool replace,
                     int32_t firstIndex, int32_t now, ImportRefusal* refusal) {
    std::unordered_map<std::string, std::vector<std::string>> seen;
    const platform::CodePage& codePage = existing.codePage();
    std::vector<ClientInfo> kept;
    kept.reserve(records->size());
    for (size_t i = 0; i < records->size(); ++i) {
        ClientInfo record = (*records)[i];
        if (!replace && format::IsClientDeleted(record)) continue;
        const TerminatedField name(record.clientName);
        if (name.c_str()[0] == '\0') return Refuse(refusal, Kind::kClient, i, "the record has no name");
        const bool user = format::IsUserRecord(record);
        // A client name that only looks like a user's is refused as a client change refuses it.
        if (!user && format::CarriesUserPrefix(name.c_str()))
            return Refuse(refusal, Kind::kClient, i, "a client name may not start with the user prefix");
        if (!format::IsClientDeleted(record)) {
            // Names are told apart as the lookups tell them: the code page's
            // caseless keys narrow, its comparison decides.
            std::vector<std::string>& bucket = seen[CaselessKeys(codePage, name.c_str(), user)];
            for (const std::string& other : bucket) {
                if (codePage.CompareNoCase(other.c_str(), name.c_str()) == 0)
                    return Refuse(refusal, Kind::kClient, i, "a second live record of that name");
            }
            bucket.push_back(name.c_str());
            if (!replace && existing.FindNamesakes(name.c_str(), user).live >= 0)
                return Refuse(refusal, Kind::kClient, i, "a live record of that name exists already");
        }
        record.recordSize = sizeof(ClientInfo);
        record.recordIndex = firstIndex + static_cast<int32_t>(kept.size());
        if (!replace) {
            record.clientFlags = 0;
            record.loginTime = now;
        }
        kept.push_back(record);
    }
    *records = std::move(kept);
    return 0;
}

// A piece's number and type as SetAddInfo takes them: why not, or empty.
std::string PieceProblem(const ImportPiece& piece) {
    if (piece.number < 0 || piece.number >= kInfoPieces)
        return "info number " + std::to_string(piece.number) + " is not 0 to 7";
    if (piece.type != piece.number)
        return "info " + std::to_string(piece.number) + " has type " + std::to_string(piece.type) +
               "; a piece's type is its number";
    if (piece.size > static_cast<size_t>(INT32_MAX))
        return "info " + std::to_string(piece.number) + " is larger than 2 GB";
    return {};
}

int32_t SourceFailed(ImportRefusal* refusal) {
    refusal->kind = Kind::kSource;
    return MVDB_ERR_INVALID;
}

}  // namespace

int32_t Catalogue::Import(const ImportBatch& batch, ImportMode mode, ImportRefusal* refusal,
                          Journal* journal) {
    BatchSource source(batch);
    return Import(source, mode, refusal, journal);
}

int32_t Catalogue::Import(ImportSource& source, ImportMode mode, ImportRefusal* refusal, Journal* journal) {
    ImportRefusal ignored;
    if (refusal == nullptr) refusal = &ignored;
    *refusal = ImportRefusal{};
    platform::CriticalSectionGuard guard(changeLock_);
    const int32_t rc = mode == ImportMode::kReplace ? ImportReplacing(source, refusal)
                                                    : ImportAppending(source, refusal, journal);
    // Nothing of a refused or failed change may stay: the transaction open
    // on the thread is dropped by its owner, which undoes the memory changes.
    if (rc < 0) return rc;
    return Committed(0);
}

int32_t Catalogue::ImportAppending(ImportSource& source, ImportRefusal* refusal, Journal* journal) {
    // The categories the items are checked against: appending adds none.
    std::vector<CategoryInfo> categories;
    if (!categories_.records_.Snapshot(&categories)) return MVDB_ERR_WRITE;
    const int32_t now = platform::CurrentTime();
    std::vector<ClientInfo> clients;
    std::vector<ImportPiece> pieces;
    CategoryInfo category;
    ClientInfo client;
    size_t categoryCount = 0, mediaCount = 0;
    bool refused = false;

    // The items are read straight into the append's staging buffer, checked
    // and made what an add stores where they lie.
    const int32_t first = media_.AppendStreamed(
        journal, [&](MediaElement* staging, size_t room, int32_t next, size_t* filled) -> int32_t {
            while (*filled < room) {
                MediaElement& element = staging[*filled];
                switch (source.Next(&category, &element.info, &client, &pieces)) {
                    case ImportSource::Kind::kEnd:
                        return MediaDatabase::kStreamEnd;
                    case ImportSource::Kind::kFailed:
                        refused = true;
                        return SourceFailed(refusal);
                    case ImportSource::Kind::kCategory: {
                        const size_t i = categoryCount++;
                        const int32_t id = category.categoryId;
                        if (id < 0 || static_cast<size_t>(id) >= categories.size() ||
                            !CategoryLive(categories[static_cast<size_t>(id)]) ||
                            !SameName(categories[static_cast<size_t>(id)].categoryName, category.categoryName,
                                      sizeof category.categoryName)) {
                            refused = true;
                            return Refuse(refusal, Kind::kCategory, i,
                                          "appending, category " + std::to_string(id) +
                                              " must already exist with the same name");
                        }
                        break;
                    }
                    case ImportSource::Kind::kClient:
                        clients.push_back(client);
                        break;
                    case ImportSource::Kind::kMedia: {
                        const size_t i = mediaCount++;
                        if (MediaDeleted(element.info)) break;  // skipped; its place is taken by the next
                        const std::string problem =
                            CategoryProblem(categories, element.info.categoryId, true);
                        if (!problem.empty()) {
                            refused = true;
                            return Refuse(refusal, Kind::kMedia, i, problem);
                        }
                        const int32_t index = next + static_cast<int32_t>(*filled);
                        media_.PrepareToAdd(&element, index, now);
                        for (const ImportPiece& piece : pieces) {
                            const std::string pieceProblem = PieceProblem(piece);
                            if (!pieceProblem.empty()) {
                                refused = true;
                                return Refuse(refusal, Kind::kMedia, i, pieceProblem);
                            }
                            if (!media_.PutImportedPiece(&element, index, piece.number, piece.type,
                                                         piece.data, piece.size))
                                return MVDB_ERR_WRITE;
                        }
                        ++*filled;
                        break;
                    }
                }
            }
            return MediaDatabase::kStreamMore;
        });
    if (refused) return MVDB_ERR_INVALID;
    if (first < 0) return first;

    if (!clients.empty()) {
        const int32_t rc = CheckClients(&clients, clients_, false, clients_.RecordCount(), now, refusal);
        if (rc < 0) return rc;
    }
    if (!clients.empty()) {
        platform::CriticalSectionGuard store(clients_.storeLock_);
        const int32_t at = clients_.records_.AppendWith(
            clients.size(), [&clients](size_t i, ClientInfo& record) { record = clients[i]; });
        const int32_t rc =
            at < 0 ? MVDB_ERR_WRITE : clients_.WriteRange(at, static_cast<int32_t>(clients.size()));
        if (rc < 0) return rc;
    }
    return 0;
}

int32_t Catalogue::ImportReplacing(ImportSource& source, ImportRefusal* refusal) {
    // The former items' info files go first: the new items' pieces take
    // their names after them.
    media_.SweepForImport();
    std::vector<CategoryInfo> categories;
    std::vector<MediaElement> elements;
    std::vector<ClientInfo> clients;
    std::vector<ImportPiece> pieces;
    CategoryInfo category;
    MediaElement element;
    ClientInfo client;
    for (bool more = true; more;) {
        switch (source.Next(&category, &element.info, &client, &pieces)) {
            case ImportSource::Kind::kEnd:
                more = false;
                break;
            case ImportSource::Kind::kFailed:
                return SourceFailed(refusal);
            case ImportSource::Kind::kCategory:
                categories.push_back(category);
                break;
            case ImportSource::Kind::kClient:
                clients.push_back(client);
                break;
            case ImportSource::Kind::kMedia: {
                // A restore: the record as it was, at its position.
                const size_t i = elements.size();
                const auto index = static_cast<int32_t>(i);
                std::memset(&element.infoArea, 0, sizeof element.infoArea);
                element.info.recordSize = sizeof(MediaInfo);
                element.info.recordIndex = index;
                if (!pieces.empty() && MediaDeleted(element.info))
                    return Refuse(refusal, Kind::kMedia, i, "a deleted item carries no info");
                for (const ImportPiece& piece : pieces) {
                    const std::string problem = PieceProblem(piece);
                    if (!problem.empty()) return Refuse(refusal, Kind::kMedia, i, problem);
                    if (!media_.PutImportedPiece(&element, index, piece.number, piece.type, piece.data,
                                                 piece.size))
                        return MVDB_ERR_WRITE;
                }
                elements.push_back(element);
                break;
            }
        }
    }

    for (size_t i = 0; i < categories.size(); ++i) {
        if (categories[i].categoryId != static_cast<int32_t>(i))
            return Refuse(refusal, Kind::kCategory, i,
                          "category id " + std::to_string(categories[i].categoryId) +
                              " is not its position " + std::to_string(i) + " among the categories");
    }
    if (categories.empty() || !CategoryLive(categories[0]))
        return Refuse(refusal, Kind::kCategory, 0, "the batch has no live Root category (id 0)");
    for (size_t i = 0; i < elements.size(); ++i) {
        if (MediaDeleted(elements[i].info)) continue;
        const std::string problem = CategoryProblem(categories, elements[i].info.categoryId, false);
        if (!problem.empty()) return Refuse(refusal, Kind::kMedia, i, problem);
    }
    if (const int32_t rc = CheckClients(&clients, clients_, true, 0, 0, refusal); rc < 0) return rc;

    // Every record has passed: store them, one write per file.
    int32_t rc = 0;
    {
        platform::CriticalSectionGuard store(categories_.storeLock_);
        rc = categories_.records_.Replace(categories) ? categories_.SaveAll() : MVDB_ERR_WRITE;
    }
    if (rc == 0) rc = media_.ReplaceAllImported(std::move(elements), false);
    if (rc == 0) {
        platform::CriticalSectionGuard store(clients_.storeLock_);
        rc = clients_.records_.Replace(clients) ? clients_.SaveAll() : MVDB_ERR_WRITE;
    }
    return rc;
}

bool Catalogue::Export(ImportBatch* out) {
    platform::CriticalSectionGuard guard(changeLock_);
    std::vector<MediaElement> elements;
    bool whole = categories_.records_.Snapshot(&out->categories);
    whole = media_.records_.Snapshot(&elements) && whole;
    out->media.clear();
    out->media.reserve(elements.size());
    for (const MediaElement& element : elements) out->media.push_back(element.info);
    return clients_.records_.Snapshot(&out->clients) && whole;
}

}  // namespace mvdb
